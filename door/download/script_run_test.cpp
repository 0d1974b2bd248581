// The program and argument vector that run a sysop's script, with and without a CMD.EXE on
// PATH.
#include "door/download/script_run.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/test_support.h"

namespace kz::door {
namespace {

TEST(ScriptStart, TheInterpreterOrShRunsTheScriptWithItsArguments) {
    kz::testing::TempDir dir;
    kz::testing::make_dir(dir.file("bin"));
    kz::testing::make_dir(dir.file("Door"));
    kz::testing::write_bytes(dir.file("Door/PACK.CMD"), "exit 0\n");
    kz::testing::write_bytes(dir.file("bin/Cmd.Exe"), "#!/bin/sh\n");
    ::chmod(dir.file("bin/Cmd.Exe").c_str(), 0755);
    const std::string script = dir.path() + "door\\pack.cmd";
    const std::vector<std::string> arguments = {"Z", dir.path() + "DOOR\\KZ_MSG.ZIP", "1"};
    // The script is found as it is on disk; the archive keeps the name the door gave it.
    const std::vector<std::string> tail = {dir.file("Door/PACK.CMD"), "Z",
                                           dir.file("Door/KZ_MSG.ZIP"), "1"};

    const char* saved = std::getenv("PATH");
    const std::string saved_path = saved != nullptr ? saved : "";
    ::setenv("PATH", (dir.file("bin") + ":/usr/bin:/bin").c_str(), 1);
    platform::ProgramStart start = script_start(script, arguments, {});
    EXPECT_EQ(dir.file("bin/Cmd.Exe"), start.path);
    std::vector<std::string> expected = {"CMD.EXE", "/c"};
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(expected, start.arguments);

    ::setenv("PATH", "/usr/bin:/bin", 1);
    start = script_start(script, arguments, {});
    EXPECT_EQ("/bin/sh", start.path);
    expected = {"sh"};
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(expected, start.arguments);
    ::setenv("PATH", saved_path.c_str(), 1);
}

}  // namespace
}  // namespace kz::door
