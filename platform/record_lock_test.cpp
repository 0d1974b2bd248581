#include "platform/record_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/file.h"
#include "testsupport/test_support.h"

namespace kz::platform {
namespace {

// The lock is the process's: another process finds the locked byte busy and a byte beside it
// free, and finds it free once the holder gave it up; a descriptor open for reading only
// cannot take a write lock.
TEST(RecordLock, AnotherProcessFindsTheRangeBusyUntilItIsGivenUp) {
    kz::testing::TempDir dir;
    const std::string name = dir.file("base.jhr");
    kz::testing::write_bytes(name, "a header");
    const int fd = open_file(name, Access::read_write, Create::never);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(RecordLock::held, lock_record(fd, 0, 1));

    // What a second process gets for the byte at `offset`: 1 busy, 2 held, 3 failed.
    const auto try_in_child = [&](std::int64_t offset) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int other = open_file(name, Access::read_write, Create::never);
            const RecordLock lock = lock_record(other, offset, 1);
            ::_exit(lock == RecordLock::busy ? 1 : lock == RecordLock::held ? 2 : 3);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(1, try_in_child(0));
    EXPECT_EQ(2, try_in_child(1));
    ASSERT_EQ(0, unlock_record(fd, 0, 1));
    EXPECT_EQ(2, try_in_child(0));
    EXPECT_EQ(0, close_file(fd));

    const int read_only = open_file(name, Access::read, Create::never);
    ASSERT_GE(read_only, 0);
    EXPECT_EQ(RecordLock::failed, lock_record(read_only, 0, 1));
    EXPECT_EQ(0, close_file(read_only));
}

}  // namespace
}  // namespace kz::platform
