// kz_check run as a process: its command line, and what it reports of the files beside the
// profile pair.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "door/testing/door_test_support.h"
#include "platform/faults.h"
#include "testsupport/crashmail_run.h"
#include "testsupport/fido_packet.h"
#include "tools/check/board_check.h"
#include "tools/check/check_test_support.h"

namespace kz::check {
namespace {

using testing::exists;
using testing::read_bytes;
using testing::write_bytes;

// The tests compare output with this text from its very first byte, so the blank line before the
// title and the one after it are part of what is checked. The report of a bad command line starts
// without the leading blank line, which is why that test spells the title out itself.
const std::string kTitleLine = "\nKZ_CHECK v0.01a - KZ Database Check and Repair Util\n\n";

// kz_check (or its test build) alone in a directory: no sample board, only the files a test
// writes.
struct BareBoard {
    // Whichever build `program` names, the copy is called kz_check, so run() needs no knowledge of
    // it. The members below are initialised before this body runs, so the directory exists by the
    // time of the copy.
    explicit BareBoard(const std::string& program = "tools/check/kz_check") {
        testing::copy_file(testing::built_program(program), dir.file("kz_check"));
    }
    // Starts the copy with the board's directory as its current directory; the relative area paths
    // that some tests store, such as msg/1/ and jam/chat, resolve only because of that. `args` is
    // taken by value, so putting the program in front leaves the caller's list as it was.
    testing::ProcessResult run(std::vector<std::string> args,
                               std::vector<std::string> env = {}) const {
        args.insert(args.begin(), dir.file("kz_check"));
        testing::ProcessOptions options;
        options.cwd = dir.path();
        options.env = std::move(env);
        return testing::run_process(args, options);
    }
    // Must stay declared ahead of `names`: members are initialised in the order of their
    // declaration, and `names` is built from this directory's path.
    testing::TempDir dir;
    ProfileFileNames names = profile_file_names(dir.path());
};

TEST(CheckProgram, HelpAndVersionGoToStandardOutputWithExitCode0) {
    BareBoard board;
    const testing::ProcessResult help = board.run({"--help"});
    EXPECT_EQ(0, help.exit_code);
    EXPECT_EQ(0u, help.out.find(kTitleLine + "Usage: KZ_CHECK [--repair [minutes]]\n")) << help.out;
    EXPECT_EQ(std::string::npos, help.out.find("Error")) << help.out;
    const testing::ProcessResult version = board.run({"--version"});
    EXPECT_EQ(0, version.exit_code);
    EXPECT_EQ(0u, version.out.find("kz_check ")) << version.out;
    // Something must stand between the name and the line's end. The check after it wants the first
    // newline to be the last byte, so the version is exactly one line.
    EXPECT_GT(version.out.size(), std::string("kz_check \n").size());
    EXPECT_EQ(version.out.size() - 1, version.out.find('\n')) << version.out;
    // Neither reads nor makes a file.
    EXPECT_FALSE(exists(board.names.data));
    EXPECT_FALSE(exists(board.dir.file("kz_user.hld")));
}

// All the bad command lines run against the same sound pair, and the index is compared after each
// one, so a mistyped repair that went ahead and rewrote it would show. The numbers try both sides
// of the range (-1 and 1441), a word and an empty argument.
TEST(CheckProgram, ABadCommandLineGivesTheErrorReportWithTheUsage) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"-x"}, "Unknown option '-x'"},
        {{"repair"}, "Unknown option 'repair'"},
        {{"--help", "me"}, "Too many command line options!"},
        {{"--repair", "5", "6"}, "Too many command line options!"},
        {{"--repair", "1441"},
         "Invalid number of minutes '1441', it must be a number from 0 to 1440!"},
        {{"--repair", "-1"}, "Invalid number of minutes '-1', it must be a number from 0 to 1440!"},
        {{"--repair", "ten"},
         "Invalid number of minutes 'ten', it must be a number from 0 to 1440!"},
        {{"--repair", ""}, "Invalid number of minutes '', it must be a number from 0 to 1440!"},
    };
    BareBoard board;
    test::Pair::sound(3).write(board.names);
    const std::string index = read_bytes(board.names.index);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const testing::ProcessResult r = board.run(c.args);
        EXPECT_EQ(255, r.exit_code);
        // Found at offset 0, so nothing is printed ahead of the title; what follows the first
        // usage line is left open.
        EXPECT_EQ(0u, r.out.find("KZ_CHECK v0.01a - KZ Database Check and Repair Util\n\nError: " +
                                 c.message + "\n\nUsage: KZ_CHECK [--repair [minutes]]\n"))
            << r.out;
        EXPECT_EQ(index, read_bytes(board.names.index));
    }
    // The upper limit itself is accepted. No call is active, so the run does not sit out the 1440
    // minutes, and it succeeds although this board has no area file.
    EXPECT_EQ(0, board.run({"--repair", "1440"}).exit_code);
}

// With neither file of the pair there, the check gives a note and exit code 0. The whole output is
// compared, so an additional line would fail the test. The repair must not create an empty pair
// either.
TEST(CheckProgram, NoProfilesYetIsSound) {
    BareBoard board;
    write_bytes(board.dir.file("kz_area.dat"), door::test::area_file({door::test::area(" 1")}));
    const testing::ProcessResult r = board.run({});
    EXPECT_EQ(0, r.exit_code) << r.out;
    EXPECT_EQ(kTitleLine + "Checking " + board.names.data + " (0 profiles) and " +
                  board.names.index + ".\n" + "Note: no profiles yet: neither file exists.\n" +
                  "Checking " + board.dir.file("kz_area.dat") + " (1 area).\n" +
                  "\nEverything is sound.\n",
              r.out);
    const testing::ProcessResult repair = board.run({"--repair"});
    EXPECT_EQ(kTitleLine + "No profiles yet: nothing to repair.\n", repair.out);
    EXPECT_FALSE(exists(board.names.data));
    EXPECT_FALSE(exists(board.names.index));
}

// The data file alone is enough to rebuild from: the repair makes the index anew out of the 3
// records, and a second plain check confirms the result by its exit code.
TEST(CheckProgram, AMissingIndexIsAProblemThatTheRepairMends) {
    BareBoard board;
    write_bytes(board.dir.file("kz_area.dat"), "");
    test::Pair::sound(3).write(board.names);
    ASSERT_EQ(0, std::remove(board.names.index.c_str()));
    const testing::ProcessResult r = board.run({});
    EXPECT_EQ(1, r.exit_code);
    EXPECT_NE(std::string::npos,
              r.out.find("Problem: kz_user.idx is missing; the door would start a new one and "
                         "find none of the 3 profiles.\n"))
        << r.out;
    EXPECT_EQ(0, board.run({"--repair"}).exit_code);
    EXPECT_EQ(0, board.run({}).exit_code);
}

TEST(CheckProgram, AReplacementLeftHalfDoneIsFinishedFirst) {
    BareBoard board;
    write_bytes(board.dir.file("kz_area.dat"), "");
    // The commit of a replacement was passed: kz_user.i$$ waits, the old index is damaged.
    test::Pair::sound(3).write(board.names);
    // The sound index has to be copied before the next line ruins the original. With no
    // kz_user.d$$ beside it, the lone kz_user.i$$ marks a replacement past its commit, so the
    // check renames it over the torn index and then finds a sound pair.
    testing::copy_file(board.names.index, board.names.temp_index);
    write_bytes(board.names.index, "torn");
    const testing::ProcessResult r = board.run({});
    EXPECT_EQ(0, r.exit_code) << r.out;
    EXPECT_NE(std::string::npos,
              r.out.find("Note: an interrupted replacement was finished: kz_user.i$$ is now "
                         "kz_user.idx.\n"))
        << r.out;
    EXPECT_FALSE(exists(board.names.temp_index));
}

// A repair or purge killed before it began its new index (or while it removed its temporary
// files) leaves kz_user.d$$ alone: the old pair is whole, the check names the stray file and
// what becomes of it, and the next repair overwrites it.
TEST(CheckProgram, ALoneTemporaryDataFileIsNotedAndTheNextRepairOverwritesIt) {
    BareBoard board;
    write_bytes(board.dir.file("kz_area.dat"), "");
    test::Pair::sound(3).write(board.names);
    const std::string data = read_bytes(board.names.data);
    const std::string index = read_bytes(board.names.index);
    // One whole record of 442 bytes and 100 bytes of the second make the 542 bytes that the note
    // reports.
    const std::string stray = data.substr(0, kUserProfileSize + 100);  // a copy cut short
    write_bytes(board.names.temp_data, stray);
    const testing::ProcessResult r = board.run({});
    EXPECT_EQ(0, r.exit_code) << r.out;
    EXPECT_EQ(kTitleLine +
                  "Note: kz_user.d$$ (542 bytes) is left alone from a purge or repair that "
                  "never finished; the old files are in use and whole, and the next purge or "
                  "repair overwrites it.\n" +
                  "Checking " + board.names.data + " (3 profiles) and " + board.names.index +
                  ".\n" + "kz_user.idx is sound: 3 entries, 1 level.\n" + "Checking " +
                  board.dir.file("kz_area.dat") + " (0 areas).\n" + "\nEverything is sound.\n",
              r.out);
    // A plain check only tells of the stray file: it and both files of the pair must come through
    // byte for byte.
    EXPECT_EQ(stray, read_bytes(board.names.temp_data));
    EXPECT_EQ(data, read_bytes(board.names.data));
    EXPECT_EQ(index, read_bytes(board.names.index));

    const testing::ProcessResult repair = board.run({"--repair"});
    EXPECT_EQ(0, repair.exit_code) << repair.out;
    EXPECT_FALSE(exists(board.names.temp_data));
    EXPECT_FALSE(exists(board.names.temp_index));
    // The pair was sound, so the repair has nothing to drop or change and the new data file equals
    // the old one.
    EXPECT_EQ(data, read_bytes(board.names.data));
    const testing::ProcessResult after = board.run({});
    EXPECT_EQ(0, after.exit_code) << after.out;
    EXPECT_EQ(std::string::npos, after.out.find("Note:")) << after.out;
}

// An index of another board (every entry leads to some other caller's record): more problem
// lines than the check keeps while it walks the index, so it walks it again printing them.
// Every line is there, the entries' in key order, then the names' in name order.
TEST(CheckProgram, ReportsEveryEntryOfAnIndexThatLeadsEverywhereWrong) {
    constexpr int kCallers = 30000;
    BareBoard board;
    write_bytes(board.dir.file("kz_area.dat"), "");
    test::Pair pair = test::Pair::sound(kCallers);
    std::map<std::string, std::string> name_at;  // by position
    // Keyed by the position's decimal text, the form in which the report prints it: record 2 is
    // found under "884".
    for (int i = 0; i < kCallers; ++i)
        name_at[std::to_string(i * kUserProfileSize)] = pair.records[i].caller_name;
    std::string expected;
    for (int i = 0; i < kCallers; ++i) {
        // Each caller's entry is moved on by one record, and the remainder wraps the last one
        // round: caller 0 leads to 442, caller 29999 to (29999 + 1) % 30000 * 442 = 0. No two
        // entries share a position and none is right, so each caller yields two problems, 60000 in
        // all.
        const std::string position = std::to_string((i + 1) % kCallers * kUserProfileSize);
        pair.entries[pair.records[i].caller_name] = std::stoi(position);
    }
    // The expected lines follow the iteration order of `entries`, which is thereby also the order
    // the report must keep.
    for (const auto& [key, position] : pair.entries)
        expected += "Problem: the entry of '" + key + "' leads to the record of '" +
                    name_at[std::to_string(position)] + "' at " + std::to_string(position) + ".\n";
    for (const auto& [key, position] : pair.entries) {
        // Undoes the shift to find where the key's own record lies: an entry leading to 442
        // belongs to the record at 0, and the one leading to 0 belongs to the last record, at
        // 29999 * 442 = 13259558.
        const std::int32_t own = position == 0
                                     ? (kCallers - 1) * static_cast<std::int32_t>(kUserProfileSize)
                                     : position - static_cast<std::int32_t>(kUserProfileSize);
        expected += "Problem: the record of '" + key + "' at " + std::to_string(own) +
                    " is named by no entry.\n";
    }
    pair.write(board.names);
    const testing::ProcessResult r = board.run({});
    EXPECT_EQ(1, r.exit_code);
    // The index's own structure is intact, only its entries mislead, so it is still called sound.
    // The number of levels is left out of the match.
    const std::string head = "kz_user.idx is sound: 30000 entries, ";
    const std::size_t from = r.out.find(head);
    ASSERT_NE(std::string::npos, from) << r.out.substr(0, 2000);
    // Cuts out everything from the line after the index's summary up to the area file's line.
    // Comparing that whole stretch catches missing, doubled and misplaced lines, which a search
    // for single lines would not.
    const std::size_t lines = r.out.find('\n', from) + 1;
    EXPECT_EQ(expected,
              r.out.substr(lines, r.out.find("Checking " + board.dir.file("kz_area.dat")) - lines));
    EXPECT_NE(std::string::npos, r.out.find("\n60000 problems found.\n"));
}

// A directory in the data file's place exists but cannot be read as a file. That ends the run with
// 255 rather than counting as a problem, before any "Checking" line, so the test needs no area
// file.
TEST(CheckProgram, AProfileFileThatCannotBeReadIsItsOwnError) {
    BareBoard board;
    testing::make_dir(board.names.data);
    const testing::ProcessResult r = board.run({});
    EXPECT_EQ(255, r.exit_code);
    // The title once, above the error.
    EXPECT_EQ(
        kTitleLine + "Error: Trouble reading KZ user data file, " + board.names.data + "!\n\n",
        r.out);
}

// The area file and the last-read files of its areas, beside a sound pair.
TEST(CheckProgram, ReportsTheAreaFileAndNotesCutLastReadFiles) {
    // One state of the files beside the pair. `exit_code` separates problems (1) from notes (0),
    // and `line` need only occur somewhere in the output.
    struct Case {
        const char* what;
        // The dash is needed because an empty string would mean an area file of no bytes, which is
        // a different state from none at all.
        std::string area_bytes;  // kz_area.dat; "-" for none
        // Empty means that the file is not made.
        std::string last_read;   // msg/1/LASTREAD.BBS
        int exit_code;
        std::string line;
    };
    const std::string areas =
        door::test::area_file({door::test::area(" 1"), door::test::area(" 2")});
    // Two area records of 246 bytes and the 5 bytes of "piece" give the 497 of the "cut" case. The
    // last-read slots are two bytes each, so 4 bytes hold two whole slots and 3 bytes cut the
    // second. Those strings carry their length because they contain zero bytes.
    const Case cases[] = {
        {"sound", areas, std::string("\x05\x00\x07\x00", 4), 0, "\nEverything is sound.\n"},
        {"missing", "-", "", 1, "Problem: kz_area.dat is missing; the door ends at every call.\n"},
        {"cut", areas + "piece", "", 1,
         "Problem: kz_area.dat is 497 bytes long; its last 5 bytes are no whole record.\n"},
        {"last-read cut", areas, std::string("\x05\x00\x07", 3), 0,
         "Note: msg/1/LASTREAD.BBS is 3 bytes long; its last slot is cut short, so that caller "
         "reads 0 until the door writes the slot.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BareBoard board;
        test::Pair::sound(2).write(board.names);
        if (c.area_bytes != "-") write_bytes(board.dir.file("kz_area.dat"), c.area_bytes);
        // The areas' paths, as the door uses them: relative to the board's directory.
        std::string bytes = c.area_bytes;
        // Overwrites the path inside each raw record, 40 bytes from its start, with a zero byte to
        // end it. In the 497-byte file that touches offsets 40 and 286; the next, 532, lies past
        // the end, so the cut piece stays as it is. The bound also makes the "-" case pass through
        // unchanged.
        for (std::size_t at = 40; at + 6 < bytes.size(); at += kAreaRecordSize)
            bytes.replace(at, 7, std::string("msg/1/\0", 7));
        if (c.area_bytes != "-") write_bytes(board.dir.file("kz_area.dat"), bytes);
        testing::make_dir(board.dir.file("msg"));
        testing::make_dir(board.dir.file("msg/1"));
        if (!c.last_read.empty()) write_bytes(board.dir.file("msg/1/LASTREAD.BBS"), c.last_read);
        const testing::ProcessResult r = board.run({});
        EXPECT_EQ(c.exit_code, r.exit_code) << r.out;
        EXPECT_NE(std::string::npos, r.out.find(c.line)) << r.out;
        // The pair is sound in every case, so exit code 1 comes from the area file alone. The
        // closing advice must then name kz_area and must not send the sysop to --repair, which
        // would not help.
        if (c.exit_code == 1) {
            EXPECT_NE(std::string::npos,
                      r.out.find("\nkz_area makes kz_area.dat again from the BBS's AREA.DAT.\n"))
                << r.out;
            EXPECT_EQ(std::string::npos, r.out.find("--repair")) << r.out;
        }
    }
}

// The JAM bases of the JAM areas: a base crashmail tossed into, sound or damaged in one of its
// files, beside a *.MSG area whose directory holds nothing.
TEST(CheckProgram, ReportsDamagedJamBasesAndCutPointerFiles) {
    if (!testing::Crashmail::installed()) GTEST_SKIP() << "crashmail is not installed";
    struct Case {
        const char* what;
        // Gets the base's path without an extension and changes its files after the toss, before
        // the check runs.
        std::function<void(const std::string& base)> damage;
        int exit_code;
        std::string line;
    };
    // The bytes are read in full before the file is written again, so it can be shortened in
    // place.
    const auto cut_to = [](const std::string& file, std::size_t length) {
        write_bytes(file, read_bytes(file).substr(0, length));
    };
    // The pointer records are 16 bytes, so 20 bytes leave 4 over. Cut to 100 bytes, the .jhr lacks
    // its 1024-byte base header and the whole area is unreadable. Cut to 1044, it keeps that
    // header, but the first message's 76 bytes would reach to 1100, so both messages are lost
    // while the area still opens. A missing index beside a .jhr is a problem; a missing .jhr is
    // only a note.
    const Case cases[] = {
        {"sound", [](const std::string&) {}, 0, "\nEverything is sound.\n"},
        {"pointers cut",
         [](const std::string& base) { write_bytes(base + ".jlr", std::string(20, '\0')); }, 1,
         "Problem: jam/chat.jlr is 20 bytes long; its last 4 bytes are no whole record, so the "
         "door stores no pointers there.\n"},
        {"base header cut", [&](const std::string& base) { cut_to(base + ".jhr", 100); }, 1,
         "Problem: jam/chat.jhr: the base header (1024 bytes at 0) lies past the end of the file "
         "(100 bytes); the door cannot read that area.\n"},
        {"the messages' headers cut",
         [&](const std::string& base) { cut_to(base + ".jhr", 1024 + 20); }, 1,
         "Problem: 2 messages of jam/chat are damaged, the door leaves them out; the first: "
         "jam/chat.jhr: the header of index position 0 (76 bytes at 1024) lies past the end of "
         "the file (1044 bytes).\n"},
        {"no index", [](const std::string& base) { (void)std::remove((base + ".jdx").c_str()); }, 1,
         "Problem: jam/chat.jdx is missing beside its .jhr; the door cannot read that area.\n"},
        {"no base",
         [](const std::string& base) {
             // A file of the four that is not there is passed over, so the result is the same
             // whether or not the tosser made each of them.
             for (const char* ext : {".jhr", ".jdx", ".jdt", ".jlr"})
                 (void)std::remove((base + ext).c_str());
         },
         0, "Note: jam/chat.jhr is missing; that area has no messages.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BareBoard board;
        test::Pair::sound(2).write(board.names);
        testing::make_dir(board.dir.file("msg"));
        testing::make_dir(board.dir.file("jam"));
        AreaRecord chat = door::test::area("chat");
        chat.kind = AreaKind::jam;
        chat.path = "jam/chat";  // as the door opens it: relative to the board's directory
        AreaRecord local = door::test::area(" 1");
        local.path = "msg/";
        write_bytes(board.dir.file("kz_area.dat"), door::test::area_file({local, chat}));

        const testing::FidoAddress board_node{2, 200, 1, 0};
        const testing::FidoAddress uplink{2, 200, 2, 0};
        // The tosser gets the base's full path while the area record holds a relative one; both
        // lead to the same files because kz_check runs in the board's directory.
        testing::Crashmail tosser(board.dir.file("crashmail"), board_node, uplink,
                                  {{"CHAT", true, board.dir.file("jam/chat")}});
        // Two messages, so that the damaged headers can be counted as more than one. Each has a
        // MSGID of its own, since tossers recognise duplicates by it.
        std::vector<testing::PacketMessage> messages(2);
        for (std::size_t i = 0; i < messages.size(); ++i) {
            messages[i].area = "CHAT";
            messages[i].from = "Bob Writer";
            messages[i].to = "All";
            messages[i].subject = "Number " + std::to_string(i);
            messages[i].body = "Text\r";
            messages[i].msgid = "2:200/2 " + std::to_string(3000 + i);
        }
        const testing::ProcessResult toss =
            tosser.toss(testing::fido_packet(uplink, board_node, messages));
        // Without a successful toss there would be no base to damage, and the cases would test
        // something else.
        ASSERT_EQ(0, toss.exit_code) << toss.out << toss.err;
        c.damage(board.dir.file("jam/chat"));

        const testing::ProcessResult r = board.run({});
        EXPECT_EQ(c.exit_code, r.exit_code) << r.out;
        EXPECT_NE(std::string::npos, r.out.find(c.line)) << r.out;
        // Only the JAM base is at fault here, so the advice must point to the JAM tools and leave
        // kz_area out.
        if (c.exit_code == 1) {
            EXPECT_NE(std::string::npos,
                      r.out.find("\nA damaged JAM base is mended with the BBS's or the tosser's "
                                 "own tools.\n"))
                << r.out;
            EXPECT_EQ(std::string::npos, r.out.find("kz_area makes")) << r.out;
        }
    }
}

// Records of the area file that cannot be read (a failing disk): each is named by its place.
TEST(CheckBoard, NamesEachAreaRecordThatCannotBeRead) {
    testing::TempDir dir;
    const std::string area_path = dir.file("kz_area.dat");
    write_bytes(area_path, door::test::area_file({door::test::area(" 1"), door::test::area(" 2")}));
    std::FILE* out = std::tmpfile();
    ASSERT_NE(nullptr, out);
    platform::FailCallsOn failing(platform::kFaultRead, "kz_area.dat", EIO);
    CheckResult result;
    {
        // The plan lasts only for this block, so reading the report back below is done with no
        // faults in force.
        platform::ScopedFaultPlan plan(failing);
        result = check_board(profile_file_names(dir.path()), area_path, out);
    }
    // A stream that was written to must be repositioned before it can be read.
    std::rewind(out);
    std::string text;
    // `ch` is an int so that EOF stays distinct from every byte value.
    for (int ch; (ch = std::fgetc(out)) != EOF;) text += static_cast<char>(ch);
    (void)std::fclose(out);  // a temporary file, read already
    EXPECT_EQ(1, result.exit_code) << text;
    EXPECT_NE(std::string::npos,
              text.find("Problem: kz_area.dat: the record at 0 cannot be read.\n"
                        "Problem: kz_area.dat: the record at 246 cannot be read.\n"))
        << text;
}

}  // namespace
}  // namespace kz::check
