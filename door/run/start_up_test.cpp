// The command line, the run's file names, the control file and the caller record, read in the
// test's own process (the fatal reports are checked by running kzp, in the process tests).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/run/caller_info.h"
#include "door/run/control_file.h"
#include "door/run/door_options.h"
#include "testsupport/caller_record_file.h"
#include "testsupport/fake_line.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::TempDir;

// The records the start-up reads, as the door holds them.
struct StartUpRecords {
    DoorOptions options;
    RunPaths paths;
    DoorSettings settings;
    CallerInfo caller;
};

// Puts the program name in front as argv[0], so that the cases list options only. The array has no
// null pointer at its end, so the parser has to go by the count.
StartUpRecords parsed(std::vector<const char*> args) {
    StartUpRecords run;
    args.insert(args.begin(), "kzp");
    parse_command_line(run.options, run.paths, static_cast<int>(args.size()), args.data(), {});
    return run;
}

TEST(CommandLine, OptionValues) {
    struct Case {
        std::vector<const char*> args;
        bool local;
        int task;
        int port;
        bool by_name;
        std::string baud_text;
        std::uint32_t baud_rate;
    };
    // The text and the number of -B are kept apart: "38400/ARQ" stays whole as text while the
    // number stops at the slash. The 19-digit case keeps its first 15 characters as text and the
    // largest 32-bit value as number. An option with no digits after it, such as "-B", "-P" or
    // "-Tx", gives 0.
    const Case cases[] = {
        {{"-k"}, true, 0, 0, false, "", 0},
        {{"-P1", "-#"}, false, 0, 1, true, "", 0},
        {{"-p1"}, false, 0, 1, false, "", 0},
        {{"-B2400"}, false, 0, 0, false, "2400", 2400},
        {{"-B"}, false, 0, 0, false, "", 0},
        {{"-B115200"}, false, 0, 0, false, "115200", 115200},  // no 16-bit wrap
        {{"-B38400/ARQ"}, false, 0, 0, false, "38400/ARQ", 38400},
        {{"-B1234567890123456789"}, false, 0, 0, false, "123456789012345", 4294967295u},
        {{"-T7", "-t12"}, false, 12, 0, false, "", 0},  // a later option overrides
        {{"-T-3", "-P"}, false, -3, 0, false, "", 0},
        {{"-Tx"}, false, 0, 0, false, "", 0},
    };
    for (const Case& c : cases) {
        const StartUpRecords run = parsed(c.args);
        // Names a failing case by its first option only, so the case of -T7 and -t12 is reported
        // as -T7.
        SCOPED_TRACE(c.args[0]);
        EXPECT_EQ(run.options.local_mode, c.local);
        EXPECT_EQ(run.options.task_number, c.task);
        EXPECT_EQ(run.options.port_number, c.port);
        EXPECT_EQ(run.options.open_by_name, c.by_name);
        EXPECT_EQ(run.options.baud_text, c.baud_text);
        EXPECT_EQ(run.options.baud_rate, c.baud_rate);
    }
}

TEST(CommandLine, TelnetLineOnlyWithItsOption) {
    // None of these other options may switch the telnet line on as a side effect. With -n added,
    // the port number from -P3 must still come through.
    EXPECT_FALSE(parsed({"-P3", "-B38400", "-T2", "-#"}).options.telnet_line);
    const StartUpRecords run = parsed({"-P3", "-n", "-T2"});
    EXPECT_TRUE(run.options.telnet_line);
    EXPECT_EQ(line_kind(run.options), kz::platform::LineKind::telnet);
    EXPECT_EQ(run.options.port_number, 3);
    EXPECT_EQ(line_kind(parsed({"-P3"}).options), kz::platform::LineKind::raw);
}

TEST(CommandLine, FileNamesComeFromTheProgramsDirectory) {
    // 302 characters with its two slashes, so that any cutting of the path shows in the file names
    // below.
    const std::string long_dir = "/" + std::string(300, 'd') + "/";
    // Held in a named string because the last case keeps only a pointer to its characters.
    const std::string long_argv0 = long_dir + "kzp";
    struct Case {
        const char* argv0;
        std::string dir;
    };
    // The directory runs up to and including the last slash, backslash or drive colon, so it can
    // be put straight in front of a file name: "C:kzp" gives "C:" and then "C:kz.inc". A bare
    // program name gives an empty directory and so plain file names.
    const Case cases[] = {
        {"kzp", ""},
        {"./kzp", "./"},
        {"/opt/bbs/door/kzp", "/opt/bbs/door/"},
        {"C:\\MAX\\KZ\\KZP.EXE", "C:\\MAX\\KZ\\"},
        {"C:kzp", "C:"},
        {long_argv0.c_str(), long_dir},  // never cut
    };
    for (const Case& c : cases) {
        StartUpRecords run;
        const char* argv[] = {c.argv0, "-K"};
        parse_command_line(run.options, run.paths, 2, argv, {});
        const RunPaths& p = run.paths;
        EXPECT_EQ(p.include_path, c.dir + "kz.inc");
        EXPECT_EQ(p.user_data_path, c.dir + "kz_user.dat");
        EXPECT_EQ(p.user_index_path, c.dir + "kz_user.idx");
        EXPECT_EQ(p.lock_path, c.dir + "kz.sem");
        EXPECT_EQ(p.control_path, c.dir + "kzp.ctl");
        EXPECT_EQ(p.area_file_path, c.dir + "kz_area.dat");
        EXPECT_EQ(p.pack_script_path, c.dir + "pack.cmd");
        EXPECT_EQ(p.download_script_path, c.dir + "dload.cmd");
    }
}

TEST(Names, BundleAndLastCallerNamesPerTask) {
    struct Case {
        int task;
        const char* bundle;
        const char* archive;
        const char* lastuser;
    };
    // Task 0 adds no number. Others are padded to two characters and never cut: 7 becomes 07,
    // while -3 and 123 stay as they are. In the last-caller name the number takes the place of the
    // final "er" of "lastuser".
    const Case cases[] = {
        {0, "OUT\\KZ_MSG.TXT", "KZ_MSG.", "C:\\MAX\\lastuser.bbs"},
        {7, "OUT\\KZ_MSG07.TXT", "KZ_MSG07.", "C:\\MAX\\lastus07.bbs"},
        {10, "OUT\\KZ_MSG10.TXT", "KZ_MSG10.", "C:\\MAX\\lastus10.bbs"},
        {12, "OUT\\KZ_MSG12.TXT", "KZ_MSG12.", "C:\\MAX\\lastus12.bbs"},
        {-3, "OUT\\KZ_MSG-3.TXT", "KZ_MSG-3.", "C:\\MAX\\lastus-3.bbs"},
        {123, "OUT\\KZ_MSG123.TXT", "KZ_MSG123.", "C:\\MAX\\lastus123.bbs"},
    };
    for (const Case& c : cases) {
        StartUpRecords run;
        run.options.task_number = c.task;
        run.settings.export_path = "OUT\\";
        build_bundle_names(run.paths, run.options.task_number, run.settings.export_path);
        EXPECT_EQ(run.paths.bundle_text_path, c.bundle);
        EXPECT_EQ(run.paths.archive_base_name, c.archive);
        EXPECT_EQ(lastuser_file_name("C:\\MAX\\", c.task), c.lastuser);
    }
    StartUpRecords run;
    build_bundle_names(run.paths, run.options.task_number,
                       run.settings.export_path);  // no export_path: the current directory
    EXPECT_EQ(run.paths.bundle_text_path, "KZ_MSG.TXT");
    EXPECT_EQ(lastuser_file_name("", 0), "lastuser.bbs");
}

class ControlFileTest : public ::testing::Test {
  protected:
    // Each call returns a reference to the same run_.settings. After a second read() an earlier
    // reference shows the new values, so the checks on one text must be done before the next is
    // read.
    const DoorSettings& read(const std::string& text) {
        kz::testing::write_bytes(dir_.file("kzp.ctl"), text);
        run_.paths.control_path = dir_.file("kzp.ctl");
        read_control_file(run_.paths.control_path, run_.settings, {});
        return run_.settings;
    }
    TempDir dir_;
    StartUpRecords run_;
};

TEST_F(ControlFileTest, EmptyFileGivesTheDefaults) {
    const DoorSettings& s = read("");
    EXPECT_EQ(s.packer_count, 0);
    EXPECT_EQ(s.protocol_count, 0);
    EXPECT_EQ(s.lastuser_path, "");
    EXPECT_EQ(s.export_path, "");
    // Without a msg_limit line each privilege class keeps 500; KeywordLines relies on the same
    // default for a class it doesn't name.
    for (std::int16_t limit : s.msg_limits) EXPECT_EQ(limit, 500);
    EXPECT_EQ(s.bundle_charset, BundleCharset::as_stored);
    EXPECT_FALSE(s.lastread_reset);
}

TEST_F(ControlFileTest, TheBundlesCharacterSet) {
    EXPECT_EQ(read("bundle_charset UTF-8\n").bundle_charset, BundleCharset::utf8);
    EXPECT_EQ(read("Bundle_Charset utf-8\n").bundle_charset, BundleCharset::utf8);
    // The later line has to undo the earlier one: cp437 is the setting that leaves the bundle's
    // characters as stored.
    EXPECT_EQ(read("bundle_charset UTF-8\nbundle_charset cp437\n").bundle_charset,
              BundleCharset::as_stored);
}

TEST_F(ControlFileTest, TheOfflineReadersPacket) {
    // Without an id a QWK archiver is an archiver like any other.
    const DoorSettings& plain = read("packer QWK Q :Packet\n");
    EXPECT_FALSE(packets_offered(plain.qwk));
    EXPECT_FALSE(makes_packet(plain, plain.packers[0]));

    // Keywords and the packer name QWK match in any letter case. The id is held in capitals,
    // kzSampl8 becoming KZSAMPL8, while the texts after a colon keep their case.
    const DoorSettings& s = read(
        "qwk_bbsid kzSampl8\n"
        "QWK_BBS_NAME :The Sample Board\n"
        "qwk_place :Sampleton, Nowhere\n"
        "qwk_phone :+1 555 0100\n"
        "qwk_sysop :Sam Sysop\n"
        "packer ZIP Z :Zip archive\n"
        "packer qwk Q :QWK packet\n");
    EXPECT_EQ(s.qwk.bbsid, "KZSAMPL8");
    EXPECT_EQ(s.qwk.bbs_name, "The Sample Board");
    EXPECT_EQ(s.qwk.place, "Sampleton, Nowhere");
    EXPECT_EQ(s.qwk.phone, "+1 555 0100");
    EXPECT_EQ(s.qwk.sysop, "Sam Sysop");
    // Setting an id does not turn every archiver into a packet maker: ZIP stays an ordinary one
    // beside the packer named qwk.
    EXPECT_FALSE(makes_packet(s, s.packers[0]));
    EXPECT_TRUE(makes_packet(s, s.packers[1]));
}

TEST_F(ControlFileTest, TheReplyKeywords) {
    const ReplySettings& none = read("").replies;
    EXPECT_EQ(none.most_archive_bytes, kDefaultReplyArchiveBytes);
    EXPECT_EQ(none.most_packet_bytes, kDefaultReplyPacketBytes);
    EXPECT_EQ(none.most_message_bytes, kDefaultReplyMessageBytes);
    EXPECT_EQ(none.most_messages, kDefaultReplyCount);
    EXPECT_TRUE(area_on_list(none.areas, " 7"));  // every area by default, none private
    EXPECT_FALSE(area_on_list(none.private_areas, " 7"));

    // The two reply_areas lines add up to three names: 1, chat and Echo. If the second line
    // replaced the first, the checks for " 1" and "CHAT" below would fail.
    const ReplySettings& s = read(
                                 "reply_archive_limit 4096\n"
                                 "REPLY_PACKET_LIMIT 8192\n"
                                 "reply_message_limit 1024\n"
                                 "reply_count_limit 3\n"
                                 "reply_areas 1 chat\n"
                                 "reply_areas Echo\n"
                                 "reply_private 1\n"
                                 "fido_address 2:250/1.7\n"
                                 "origin :The Sample Board, Sampleton\n"
                                 "echotoss_log /srv/ftn/echotoss.log\n"
                                 "reply_record replies.dat\n")
                                 .replies;
    EXPECT_EQ(s.most_archive_bytes, 4096);
    EXPECT_EQ(s.most_packet_bytes, 8192);
    EXPECT_EQ(s.most_message_bytes, 1024);
    EXPECT_EQ(s.most_messages, 3);
    // Names as the area file pads them, in any letter case; the first line replaced the default.
    EXPECT_TRUE(area_on_list(s.areas, " 1"));
    EXPECT_TRUE(area_on_list(s.areas, "CHAT"));
    EXPECT_TRUE(area_on_list(s.areas, "echo"));
    // "10" begins with the listed "1", so this fails if names are ever matched by their beginning.
    EXPECT_FALSE(area_on_list(s.areas, "10"));
    EXPECT_TRUE(area_on_list(s.private_areas, " 1"));
    EXPECT_FALSE(area_on_list(s.private_areas, "chat"));
    EXPECT_EQ(s.address, "2:250/1.7");
    EXPECT_EQ(s.origin, "The Sample Board, Sampleton");
    EXPECT_EQ(s.echotoss_path, "/srv/ftn/echotoss.log");
    EXPECT_EQ(s.record_path, "replies.dat");
    // The star stands for every area; "any" is merely a name that no line lists.
    EXPECT_TRUE(area_on_list(read("reply_private *\n").replies.private_areas, "any"));

    // Each line breaks a single rule. Limits must be whole positive numbers: 0, -5 and the suffix
    // in "10k" are refused, and so are 32768, one more than a signed 16-bit number holds, and a
    // number too long for 64 bits. The addresses lack a node, have zone 0, end in a dot without a
    // point, are no number at all, or have a net of more than five digits.
    for (const char* line :
         {"reply_archive_limit 0", "reply_packet_limit 10k", "reply_message_limit -5",
          "reply_count_limit 32768", "reply_archive_limit 99999999999999999999",
          "fido_address 2:250", "fido_address 0:250/1", "fido_address 2:250/1.", "fido_address x",
          "fido_address 2:123456/1", "fido_address 2:99999999999999999999999/1"}) {
        DoorSettings settings;
        // A bad value ends the process, so the line is parsed in a child process that EXPECT_EXIT
        // starts. The pattern is matched against standard error only, which is why the child first
        // sends its standard output there.
        EXPECT_EXIT(
            {
                kz::testing::stdout_to_stderr();
                parse_control_line(settings, line, {});
            },
            ::testing::ExitedWithCode(255), "Unknown value '.*' for key word '.*' in KZ.CTL")
            << line;
    }
}

TEST_F(ControlFileTest, TheLastReadResetSwitch) {
    EXPECT_TRUE(read("lastread_reset on\n").lastread_reset);
    EXPECT_TRUE(read("LASTREAD_RESET On\n").lastread_reset);
    EXPECT_FALSE(read("lastread_reset off\n").lastread_reset);
    // The last line wins in either direction, so a switch already on can be turned off again
    // further down.
    EXPECT_FALSE(read("lastread_reset on\nlastread_reset OFF\n").lastread_reset);
    // The first word after the keyword is the value; words after it are passed over, not refused.
    EXPECT_TRUE(read("lastread_reset off\nlastread_reset on   trailing words\n").lastread_reset);
}

TEST_F(ControlFileTest, KeywordLines) {
    // Mixes the line forms the reader must accept: a comment, CR LF and bare LF line ends, a tab
    // after the keyword, an empty line, a line of blanks, and keywords in mixed case.
    const DoorSettings& s = read(
        "; the door's settings\r\n"
        "LASTUSER_PATH C:\\MAX\r\n"
        "export_path\tC:\\MAX\\KZ\\OUT\\\n"
        "\n"
        "   \t \n"
        "multitasker OS/2\n"
        "packer ZIP Z :Zip archive\n"
        "packer TXT n : plain text  \n"
        "packer ZIPX z :Zip: the new one\n"
        "packer ARC A no colon here\n"
        "Packer LZH L :" +
        std::string(100, 'x') +
        "\n"
        "packer SIX S :dropped\n"
        "protocol Z :Zmodem\n"
        "protocol x Xmodem\n"
        "msg_limit normal 200\n"
        "msg_limit sysop 0\n"
        "msg_limit Twit 10\n"
        "msg_limit NORMAL 250");  // the last line has no line end
    // A closing backslash is added where it is missing and not doubled where it is present, so
    // that file names can be appended directly.
    EXPECT_EQ(s.lastuser_path, "C:\\MAX\\");
    EXPECT_EQ(s.export_path, "C:\\MAX\\KZ\\OUT\\");
    // The text has six packer lines; the table takes five and the sixth, SIX, is dropped without
    // an error.
    ASSERT_EQ(s.packer_count, 5);
    struct Packer {
        char key;
        const char* ext;
        std::string desc;
    };
    // Keys are held in capitals and need not be unique: Z appears twice. The extension is cut to
    // three letters, ZIPX to ZIP. The description starts after the first colon, so "Zip: the new
    // one" keeps its second one; blanks in front go, blanks at the end stay, and 100 characters
    // are cut to 79. Without a colon it is empty.
    const Packer packers[] = {{'Z', "ZIP", "Zip archive"},
                              {'N', "TXT", "plain text  "},
                              {'Z', "ZIP", "Zip: the new one"},
                              {'A', "ARC", ""},
                              {'L', "LZH", std::string(79, 'x')}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(s.packers[i].key_letter, packers[i].key) << i;
        EXPECT_EQ(s.packers[i].extension, packers[i].ext) << i;
        EXPECT_EQ(s.packers[i].description, packers[i].desc) << i;
    }
    ASSERT_EQ(s.protocol_count, 2);
    EXPECT_EQ(s.protocols[0].key_letter, 'Z');
    EXPECT_EQ(s.protocols[0].description, "Zmodem");
    // As with packers, a line without a colon still counts: the key is taken, in capitals, and the
    // description is left empty.
    EXPECT_EQ(s.protocols[1].key_letter, 'X');
    EXPECT_EQ(s.protocols[1].description, "");
    // Normal was first set to 200, so the later line in other letter case has replaced it. Index
    // 10 is sysop and 0 is twit; 1 was not named and keeps the default. A limit of 0 is accepted
    // as a value of its own.
    EXPECT_EQ(s.msg_limits[3], 250);
    EXPECT_EQ(s.msg_limits[10], 0);
    EXPECT_EQ(s.msg_limits[0], 10);
    EXPECT_EQ(s.msg_limits[1], 500);
}

TEST_F(ControlFileTest, EleventhProtocolIgnored) {
    std::string text;
    for (char k = 'A'; k <= 'K'; ++k) text += std::string("protocol ") + k + " :p\n";
    const DoorSettings& s = read(text);
    // A to K makes eleven lines. The tenth, J, fills the table, and K must neither be stored nor
    // push out an earlier entry.
    EXPECT_EQ(s.protocol_count, 10);
    EXPECT_EQ(s.protocols[9].key_letter, 'J');
}

TEST_F(ControlFileTest, OnlyTheFirst249CharactersOfALineCount) {
    // The description starts at column 15 and runs past 249; the next line still counts.
    const std::string long_line = "protocol Z :" + std::string(237, 'a') + "TAIL";
    // "protocol Z :" is 12 characters, and with 237 more the line reaches 249 exactly, so TAIL is
    // what falls outside. Of the 237 the description keeps 79. The export_path line shows that
    // reading goes on at the next line end.
    const DoorSettings& s = read(long_line + "\nexport_path OUT\n");
    ASSERT_EQ(s.protocol_count, 1);
    EXPECT_EQ(s.protocols[0].description, std::string(79, 'a'));
    EXPECT_EQ(s.export_path, "OUT\\");
    // A keyword pushed past column 249 is never seen.
    const DoorSettings& t = read(std::string(249, ' ') + "bogus\n");
    // `s` and `t` are the same object, so the count has gone from 1 to 0: a read starts its
    // protocol table afresh and doesn't add to the one before.
    EXPECT_EQ(t.protocol_count, 0);
}

TEST_F(ControlFileTest, CtrlZEndsTheFile) {
    // The line before the first 0x1A keeps its effect; what follows the mark, a further 0x1A
    // included, is not taken as a keyword line.
    const DoorSettings& s = read("export_path OUT\n\x1a\x1a garbage after the end\n");
    EXPECT_EQ(s.export_path, "OUT\\");
}

// The index is the privilege plus one, held within 0 to 10: -1 gives 0, 5 gives 6, 9 gives 10, and
// values beyond either end stay at that end. It can therefore index the eleven limits without a
// further check.
TEST(Privilege, LimitIndex) {
    const std::pair<int, int> cases[] = {{-300, 0}, {-3, 0}, {-2, 0},  {-1, 0},  {0, 1},     {1, 2},
                                         {5, 6},    {9, 10}, {10, 10}, {11, 10}, {32767, 10}};
    for (auto [privilege, index] : cases)
        EXPECT_EQ(privilege_limit_index(privilege), index) << privilege;
}

// Writes a last-caller file into a directory of its own and reads it back through
// read_caller_record. The clock stands still at kNow, so end times can be compared to the second.
class CallerRecordTest : public ::testing::Test {
  protected:
    CallerRecordTest() : clock_(kNow) {
        run_.settings.lastuser_path = dir_.path();
        // A limit of its own for every privilege class, so that a wrong class shows.
        for (std::size_t i = 0; i < run_.settings.msg_limits.size(); ++i)
            run_.settings.msg_limits[i] = static_cast<std::int16_t>(500 + i);
    }
    void read(const std::string& bytes) {
        // The task number stays at its default of 0, hence the file name without a number in it.
        kz::testing::write_bytes(dir_.file("lastuser.bbs"), bytes);
        read_caller_record(run_.caller, run_.settings, run_.options.task_number, {});
    }
    static std::string record(const CallerRecord& r) { return kz::testing::caller_record_bytes(r); }
    static constexpr kz::platform::TimeSeconds kNow = 1'800'000'000;
    kz::testing::ScopedFakeClock clock_;
    TempDir dir_;
    StartUpRecords run_;
};

TEST_F(CallerRecordTest, DerivedFields) {
    CallerRecord r;
    r.user_name = "Joe Caller";
    r.minutes_left = 30;
    // This one bit decides `ansi` below; the high byte of the flags has no say in it.
    r.user_flags = 0x0020;
    r.keys = 0x81;
    r.privilege = 2;
    r.screen_lines = 25;
    r.lastread_slot = 17;
    read(record(r));
    const CallerInfo& c = run_.caller;
    EXPECT_EQ(c.record.user_name, "Joe Caller");
    EXPECT_TRUE(c.ansi);
    EXPECT_EQ(c.record.keys, 0x81);
    EXPECT_EQ(c.record.lastread_slot, 17);
    // Two lines fewer than the 25 of the screen.
    EXPECT_EQ(c.lines_per_page, 23);
    // The 30 minutes left plus one more, counted from the fixed clock.
    EXPECT_EQ(c.end_time, kNow + 31L * 60);
    EXPECT_EQ(c.msg_limit, 503);  // privilege 2: the fourth class
    EXPECT_EQ(c.lastuser_file, dir_.path() + "lastuser.bbs");
}

TEST_F(CallerRecordTest, FlagsScreenAndPrivilegeCases) {
    struct Case {
        std::uint16_t flags;
        std::uint8_t screen;
        std::int16_t privilege;
        bool ansi;
        int lines;
        std::int16_t limit;
    };
    // Ten plus the class index, so an expected limit tells its class at once: 14 is class 4, which
    // is privilege 3.
    run_.settings.msg_limits = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    // 0x00DF sets each low bit but 0x20 and so must give no ANSI. Lines per page are the screen
    // lines less two with no lower bound, so 0 gives -2 and 1 gives -1. Privileges -9 and 99 lie
    // outside the classes and take the first and the last limit.
    const Case cases[] = {
        {0x0000, 24, -2, false, 22, 10}, {0x0020, 0, 0, true, -2, 11},
        {0x00DF, 1, 10, false, -1, 20},  {0xFFFF, 255, -9, true, 253, 10},
        {0x0020, 2, 99, true, 0, 20},    {0x0000, 3, 3, false, 1, 14},
    };
    for (const Case& k : cases) {
        CallerRecord r;
        r.user_flags = k.flags;
        // FieldOffsets has the keys at byte 139, right behind the low byte of the flags at 138.
        // Setting them to the high byte of the case's flags keeps the two in agreement.
        r.keys = static_cast<std::uint8_t>(k.flags >> 8);
        r.screen_lines = k.screen;
        r.privilege = k.privilege;
        read(record(r));
        EXPECT_EQ(run_.caller.ansi, k.ansi) << k.flags;
        EXPECT_EQ(run_.caller.lines_per_page, k.lines) << int{k.screen};
        EXPECT_EQ(run_.caller.msg_limit, k.limit) << k.privilege;
    }
}

TEST_F(CallerRecordTest, ShortAndEmptyFilesReadAsZero) {
    read("");
    EXPECT_EQ(run_.caller.record.user_name, "");
    EXPECT_FALSE(run_.caller.ansi);
    EXPECT_EQ(run_.caller.record.privilege, 0);
    EXPECT_EQ(run_.caller.msg_limit, 501);  // privilege 0, Disgrace: the second class
    // No minutes left still gives the one added minute.
    EXPECT_EQ(run_.caller.end_time, kNow + 60);
    // The length of 4 keeps the NUL in the string; without it the constructor would stop before
    // it. The file ends right after the name, so the fields behind it read as zero.
    read(std::string("Ann\0", 4));
    EXPECT_EQ(run_.caller.record.user_name, "Ann");
    EXPECT_EQ(run_.caller.lines_per_page, -2);
}

TEST_F(CallerRecordTest, FullNameFieldWithoutNulKeeps35Characters) {
    std::string bytes(kCallerRecordSize, '\0');
    // The 36 letters run from A to Z and on to J with no NUL among them. The name keeps 35, so the
    // final J is dropped.
    for (std::size_t i = 0; i < 36; ++i) bytes[i] = static_cast<char>('A' + i % 26);
    read(bytes);
    EXPECT_EQ(run_.caller.record.user_name, bytes.substr(0, 35));
}

TEST_F(CallerRecordTest, FieldOffsets) {
    std::string bytes(kCallerRecordSize + 20, '\0');  // bytes past 180 are not read
    // Two-byte fields have their low byte first: 0x34, 0x12 is 0x1234, and 0x02, 0x01 is 256 + 2 =
    // 258. Both bytes differ in each field, so swapped bytes would show.
    bytes[108] = 0x34, bytes[109] = 0x12;             // lastread_slot
    bytes[110] = 0x02, bytes[111] = 0x01;             // minutes_left 258
    bytes[138] = 0x20, bytes[139] = 0x5A;             // user_flags, keys
    bytes[140] = static_cast<char>(0xFE), bytes[141] = static_cast<char>(0xFF);  // -2
    // Above 127 on purpose: taken as a signed byte it would come out as -56 and not 200.
    bytes[175] = static_cast<char>(200);
    read(bytes);
    const CallerRecord& r = run_.caller.record;
    EXPECT_EQ(r.lastread_slot, 0x1234);
    EXPECT_EQ(r.minutes_left, 258);
    EXPECT_EQ(r.keys, 0x5A);
    EXPECT_EQ(r.privilege, -2);
    EXPECT_EQ(r.screen_lines, 200);
    EXPECT_TRUE(run_.caller.ansi);
    EXPECT_EQ(run_.caller.end_time, kNow + 258L * 60 + 60);
}

}  // namespace
}  // namespace kz::door
