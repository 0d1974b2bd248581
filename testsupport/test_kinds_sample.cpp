// A test program that is built but never run: the test of the test labels lists its tests and
// checks the kind each is given. Each test's name says the kind it must get.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "testsupport/test_kinds_sample.h"
#include "testsupport/test_support.h"

namespace kz::testing::kinds_sample {
namespace {

int start_shell() {
    return run_process({"/bin/sh", "-c", "exit 0"}).exit_code;
}

int add(int a, int b) {
    return a + b;
}

class ForkingFixture : public ::testing::Test {
  protected:
    void SetUp() override { child_ = fork(); }
    pid_t child_ = -1;
};

class Cases : public ::testing::TestWithParam<int> {};

TEST(Kinds, PlainCodeIsUnit) {
    EXPECT_EQ(3, add(1, 2));
}

TEST(Kinds, ARunProcessCallIsProcess) {
    EXPECT_EQ(0, run_process({"/bin/true"}).exit_code);
}

TEST(Kinds, ALocalHelperThatStartsAProcessIsProcess) {
    EXPECT_EQ(0, start_shell());
}

TEST(Kinds, AHeaderHelperTwoCallsFromAProcessIsProcess) {
    EXPECT_EQ(0, make_board());
}

TEST(Kinds, AHeaderHelperWithoutProcessesIsUnit) {
    EXPECT_EQ(4, twice(2));
}

// Here fork() and run_process( are only words: in this comment and in the strings below.
TEST(Kinds, MentionsInCommentsAndStringsAreUnit) {
    const std::string text = "fork() socket( run_process(";
    EXPECT_EQ('(', text[4]);
    EXPECT_NE('"', text[0]);
}

TEST_F(ForkingFixture, AFixtureThatForksIsProcess) {
    EXPECT_GE(child_, -1);
}

TEST_P(Cases, EveryCaseOfAProcessTestIsProcess) {
    EXPECT_GE(start_shell(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Some, Cases, ::testing::Values(0, 1));

TEST(Kinds, ATestAfterAProcessTestIsUnit) {
    EXPECT_EQ(2, add(1, 1));
}

}  // namespace
}  // namespace kz::testing::kinds_sample
