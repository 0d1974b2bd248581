/*
 * Checks the file names and the recovery step against files written to a temporary directory. A
 * recovery test lays out the files one point of a replacement would leave, calls
 * finish_interrupted_purge once, and then looks at both the result and the directory. The files
 * hold short marker texts, so reading kz_user.idx back tells which file ended up under that name.
 */
#include "common/profile_files.h"

#include <gtest/gtest.h>

#include "testsupport/test_support.h"

namespace kz {
namespace {

using testing::exists;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

TEST(ProfileFileNames, LieInTheGivenDirectory) {
    const ProfileFileNames names = profile_file_names("d:\\bbs\\");
    EXPECT_EQ("d:\\bbs\\kz_user.dat", names.data);
    EXPECT_EQ("d:\\bbs\\kz_user.idx", names.index);
    EXPECT_EQ("d:\\bbs\\kz_user.d$$", names.temp_data);
    EXPECT_EQ("d:\\bbs\\kz_user.i$$", names.temp_index);
    // No separator is added between directory and name, so an empty directory gives the bare name.
    EXPECT_EQ("kz_user.dat", profile_file_names("").data);
}

// Which temporary files exist beside the old pair before the call, and what must follow.
struct RecoveryCase {
    bool temp_data;
    bool temp_index;
    PurgeRecovery expected;
    const char* index_after;  // the bytes of kz_user.idx after the call
};

TEST(FinishInterruptedPurge, RenamesTheTemporaryIndexOnlyWhenItStandsAlone) {
    const RecoveryCase cases[] = {
        {false, false, PurgeRecovery::nothing_to_do, "old index"},
        {true, true, PurgeRecovery::nothing_to_do, "old index"},   // commit never reached
        {true, false, PurgeRecovery::nothing_to_do, "old index"},  // crash while creating
        {false, true, PurgeRecovery::finished, "new index"},       // commit passed
    };
    for (const RecoveryCase& c : cases) {
        SCOPED_TRACE(std::string("temp data ") + (c.temp_data ? "yes" : "no") + ", temp index " +
                     (c.temp_index ? "yes" : "no"));
        TempDir dir;
        const ProfileFileNames names = profile_file_names(dir.path());
        write_bytes(names.data, "data");
        write_bytes(names.index, "old index");
        if (c.temp_data) write_bytes(names.temp_data, "new data");
        if (c.temp_index) write_bytes(names.temp_index, "new index");

        EXPECT_EQ(c.expected, finish_interrupted_purge(names));
        EXPECT_EQ(c.index_after, read_bytes(names.index));
        EXPECT_EQ("data", read_bytes(names.data));
        EXPECT_EQ(c.temp_data, exists(names.temp_data));
        // Only the last case uses up kz_user.i$$, because its rename moves the file away. In the
        // second case it must still be there, and in the first and third it never existed.
        EXPECT_EQ(c.temp_index && c.expected != PurgeRecovery::finished, exists(names.temp_index));
    }
}

// The rename must not depend on an index being there to replace: a lone kz_user.i$$ becomes
// kz_user.idx all the same.
TEST(FinishInterruptedPurge, WorksWithoutAnOldIndex) {
    TempDir dir;
    const ProfileFileNames names = profile_file_names(dir.path());
    write_bytes(names.data, "new data");
    write_bytes(names.temp_index, "new index");
    EXPECT_EQ(PurgeRecovery::finished, finish_interrupted_purge(names));
    EXPECT_EQ("new index", read_bytes(names.index));
}

// After a failed rename kz_user.i$$ must keep its bytes, since the next start needs them to try
// again.
TEST(FinishInterruptedPurge, ReportsARenameThatFails) {
    TempDir dir;
    const ProfileFileNames names = profile_file_names(dir.path());
    write_bytes(names.data, "new data");
    write_bytes(names.temp_index, "new index");
    // A directory with something in it cannot be replaced by a file.
    testing::make_dir(names.index + "/inside");
    EXPECT_EQ(PurgeRecovery::failed, finish_interrupted_purge(names));
    EXPECT_EQ("new index", read_bytes(names.temp_index));
}

}  // namespace
}  // namespace kz
