/*
 * Checks the area conversion at three levels: the command line and report functions called
 * directly, convert_areas called in process, and the built program run as a child process from a
 * directory of its own. Inputs come from maximus_file, and results are read back as raw bytes or
 * through decode_area_file. Tests of failing runs first put a recognisable old kz_area.dat in
 * place and then compare it byte for byte, since keeping that file is the converter's main
 * promise. The last tests kill the program before each file call in turn and tie the encoder of
 * the inputs to the functions that read them.
 */
#include "tools/areaconv/area_converter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "bbs/maximus_area.h"
#include "common/area_record.h"
#include "platform/faults.h"
#include "testsupport/interrupted_process.h"
#include "testsupport/maximus_area_file.h"
#include "testsupport/test_support.h"
#include "tools/areaconv/area_command_line.h"
#include "tools/areaconv/area_report.h"

namespace kz::areaconv {
namespace {

using testing::exists;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

using MaxArea = MaximusArea;

// An AREA.DAT of `areas` at multiples of `record_length`, `extra` zero bytes after the last
// record.
std::string maximus_file(const std::vector<MaxArea>& areas, std::size_t record_length,
                         std::size_t extra = 0) {
    return testing::maximus_area_file(areas, record_length, extra);
}

// Steps through the file one whole record at a time. A trailing piece shorter than a record is
// dropped without a sign, so a test that cares about the exact length has to check the byte count
// itself.
std::vector<AreaRecord> decode_area_file(const std::string& bytes) {
    std::vector<AreaRecord> records;
    for (std::size_t at = 0; at + kAreaRecordSize <= bytes.size(); at += kAreaRecordSize)
        records.push_back(decode_area_record(ConstByteSpan(
            reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, kAreaRecordSize)));
    return records;
}

// Spelled out here in full rather than taken from the program, so that any change to the printed
// usage text fails the report tests.
const char* const kUsage =
    "Usage: KZ -Afilename \n\n"
    "      -A ,where filename is the full path and file name of the\n"
    "          compiled Maximus Areas information file.\n\n"
    "          Eg. d:\\max\\area.dat\n\n"
    "      -L ,where filename is an area list in KZ's text form\n"
    "          (see kz_area(1)), for a BBS without area.dat.\n";

// The complete output of a failed run: banner, message and usage. Tests compare it as a whole, so
// an extra blank line or a second message fails them too.
std::string expected_report(const std::string& message) {
    return "KZ_Area v0.01a - Area converter for KZ.\n\nError: " + message + "\n\n" + kUsage;
}

// kz_area copied into a fresh directory, so that its kz_area.dat lands there.
struct InstalledConverter {
    // Must stay declared before `program`: members are initialised in declaration order, and the
    // initialiser of `program` calls dir.file.
    TempDir dir;
    std::string program = dir.file("kz_area");
    InstalledConverter() {
        testing::copy_file(testing::built_program("tools/areaconv/kz_area"), program);
    }
    // `args` is taken by value because the program's own path is put in front of it as the first
    // argument.
    testing::ProcessResult run(std::vector<std::string> args, const std::string& cwd = {}) {
        args.insert(args.begin(), program);
        testing::ProcessOptions options;
        options.cwd = cwd;
        return testing::run_process(args, options);
    }
    // Reads the file beside the program copy, whatever directory the run was started in.
    std::string area_file() const { return read_bytes(dir.file("kz_area.dat")); }
};

// Each faulty command line must end with 255, print the whole report and leave the old area file
// alone. The case with `-Aok.dat` before `x` shows that a good option does not excuse a later
// argument without a dash.
TEST(AreaCommandLine, FaultsGiveTheirExactReport) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{}, "Missing command line options!"},
        {{"AREA.DAT"}, "All command line options must be prefixed by a '-'."},
        {{"-Aok.dat", "x"}, "All command line options must be prefixed by a '-'."},
        {{"-x"}, "Unknown option '-x'"},
        {{"-xAREA.DAT"}, "Unknown option '-xAREA.DAT'"},
        {{"-"}, "Unknown option '-'"},
    };
    InstalledConverter kz_area;
    // Three bytes that are no valid record are enough, as the file is only compared and never
    // decoded here.
    write_bytes(kz_area.dir.file("kz_area.dat"), "old");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const testing::ProcessResult r = kz_area.run(c.args, kz_area.dir.path());
        EXPECT_EQ(255, r.exit_code);
        EXPECT_EQ(expected_report(c.message), r.out);
        EXPECT_EQ("old", kz_area.area_file());
    }
}

// A later option replaces an earlier one completely: after `-Aa.dat`, a bare `-A` goes back to the
// default AREA.DAT instead of keeping a.dat.
TEST(AreaCommandLine, TheLastOptionWinsAndTheLetterMayBeSmall) {
    EXPECT_EQ("b.dat", parse_area_command_line({"-Aa.dat", "-ab.dat"}).input_name);
    EXPECT_EQ("AREA.DAT", parse_area_command_line({"-Aa.dat", "-A"}).input_name);
    // A bare option is complete in itself and must not be reported as a missing file name.
    EXPECT_EQ("", parse_area_command_line({"-a"}).error);
}

// Two directories keep the two rules apart: the input name is resolved against the current
// directory, while the output goes to the program's directory. With a single directory a mix-up
// would not show.
TEST(AreaConverterProgram, ReadsAreaDatFromTheCurrentDirectoryAndWritesBesideItself) {
    InstalledConverter kz_area;
    TempDir work;
    write_bytes(work.file("AREA.DAT"), maximus_file({{"1", "d:\\msg\\1\\"}}, 980));
    write_bytes(work.file("other.dat"), maximus_file({{"2", "d:\\msg\\2\\"}}, 980));
    for (const char* option : {"-A", "-a"}) {
        SCOPED_TRACE(option);
        const testing::ProcessResult r = kz_area.run({option}, work.path());
        EXPECT_EQ(0, r.exit_code);
        EXPECT_EQ("", r.out);
        const std::vector<AreaRecord> areas = decode_area_file(kz_area.area_file());
        ASSERT_EQ(1u, areas.size());
        // A name of one character is stored right-aligned in two columns, so "1" comes back as "
        // 1".
        EXPECT_EQ(" 1", areas[0].name);
    }
    // Nothing may be written into the directory the program was merely started from.
    EXPECT_FALSE(exists(work.file("kz_area.dat")));

    // Both options name existing files, and the last must win. The loop above left area " 1" in
    // the output, so finding " 2" also proves that this run replaced it.
    const testing::ProcessResult r =
        kz_area.run({"-A" + work.file("AREA.DAT"), "-a" + work.file("other.dat")});
    EXPECT_EQ(0, r.exit_code);
    const std::vector<AreaRecord> areas = decode_area_file(kz_area.area_file());
    ASSERT_EQ(1u, areas.size());
    EXPECT_EQ(" 2", areas[0].name);
    EXPECT_FALSE(exists(kz_area.dir.file("kz_area.d$$")));
}

// Mixes ordinary, limiting and empty values in one input. The texts of the fourth area are one or
// two characters too long: 41 characters of name are cut to 39, and the path's 80 to 79, which
// drops the final 'q'.
TEST(ConvertAreas, KeepsMessageAreasInOrderWithTheirFieldsCutToWidth) {
    TempDir dir;
    const std::string long_text(300, 'x');
    const std::vector<MaxArea> input = {
        {"10", "d:\\msg\\10\\", "TEN", "Ten", 10, 0x01, 0x0020},
        {"F", "", "FILES", "File area", 0, 0, 0},  // no message directory: left out
        {"7", "d:\\msg\\7\\", "", "Seven", -5, 0xFF, 0x0001},
        {std::string(41, 'N'), std::string(79, 'p') + "q", std::string(39, 't') + "u",
         std::string(79, 'd') + "e", 32767, 0x80, 0xFFFF},
        {"", "d:\\msg\\blank\\", "", "", 0, 0, 0},
    };
    write_bytes(dir.file("AREA.DAT"), maximus_file(input, 1000));
    write_bytes(dir.file("kz_area.dat"),
                std::string(std::size_t{246} * 9, 'o'));  // replaced completely

    const ConvertResult result = convert_areas(dir.file("AREA.DAT"), dir.file("kz_area.dat"));
    EXPECT_EQ(0, result.exit_code);
    EXPECT_EQ("", result.error);
    const std::string bytes = read_bytes(dir.file("kz_area.dat"));
    // The raw size is checked before decoding, because decode_area_file would pass over a partial
    // record at the end.
    ASSERT_EQ(4u * kAreaRecordSize, bytes.size());
    const std::vector<AreaRecord> out = decode_area_file(bytes);
    EXPECT_EQ("10", out[0].name);
    EXPECT_EQ("d:\\msg\\10\\", out[0].path);
    EXPECT_EQ("TEN", out[0].tag);
    EXPECT_EQ("Ten", out[0].desc);
    EXPECT_EQ(10, out[0].priv);
    EXPECT_EQ(0x01, out[0].lock);
    EXPECT_EQ(0x0020, out[0].attr);
    // The second record out is the third area in, as the file area "F" between them has no message
    // directory.
    EXPECT_EQ(" 7", out[1].name);
    EXPECT_EQ(-5, out[1].priv);
    EXPECT_EQ(0xFF, out[1].lock);
    EXPECT_EQ(0x0001, out[1].attr);
    EXPECT_EQ(std::string(39, 'N'), out[2].name);
    EXPECT_EQ(std::string(79, 'p'), out[2].path);
    EXPECT_EQ(std::string(39, 't'), out[2].tag);
    EXPECT_EQ(std::string(79, 'd'), out[2].desc);
    EXPECT_EQ(32767, out[2].priv);
    EXPECT_EQ(0x80, out[2].lock);
    EXPECT_EQ(0xFFFF, out[2].attr);
    // An empty name is padded to the same two columns, which leaves two blanks.
    EXPECT_EQ("  ", out[3].name);
    // Looked at in the raw bytes instead of a decoded field: byte 243 must be zero in each record
    // written.
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(0, bytes[i * kAreaRecordSize + 243]);
    EXPECT_FALSE(exists(dir.file("kz_area.d$$")));
}

// A record counts only when 980 bytes are there from its start, however far apart the records lie.
// At 1200 bytes apart the third starts at 2400 and needs the file to reach 3380: with 3380 bytes
// three are converted, with 3379 only two. At 980 apart a fifth would start at 3920, but only 979
// bytes follow.
TEST(ConvertAreas, StopsAtTheFirstRecordThatRunsPastTheEnd) {
    struct Case {
        const char* what;
        std::size_t record_length;
        std::size_t areas;
        std::size_t file_size;
        std::size_t converted;
    };
    const Case cases[] = {
        // 500-byte records: the third one's 980 bytes would run 480 bytes past the end.
        {"short records, short last record", 500, 3, 1500, 2},
        {"short records, enough bytes behind the last", 500, 3, 1980, 3},
        {"long records, the last one just 980 bytes", 1200, 3, 2 * 1200 + 980, 3},
        {"long records, the last one cut", 1200, 3, 2 * 1200 + 979, 2},
        {"980-byte records and a trailing piece", 980, 4, 4 * 980 + 979, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::vector<MaxArea> input;
        for (std::size_t i = 0; i < c.areas; ++i)
            input.push_back({.name = std::to_string(i), .path = "d:\\m\\" + std::to_string(i)});
        // Built with 1000 bytes to spare and then set to the exact size of the case, so that the
        // size alone decides which records are complete.
        std::string file = maximus_file(input, c.record_length, 1000);
        file.resize(c.file_size);
        write_bytes(dir.file("AREA.DAT"), file);
        EXPECT_EQ(0, convert_areas(dir.file("AREA.DAT"), dir.file("kz_area.dat")).exit_code);
        const std::vector<AreaRecord> out = decode_area_file(read_bytes(dir.file("kz_area.dat")));
        // An assertion, not an expectation, because the loop below would say little about a list
        // of the wrong length.
        ASSERT_EQ(c.converted, out.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ("d:\\m\\" + std::to_string(i), out[i].path);
    }
}

// Too little input for a first record is not a fault, unlike a bad record length: the run succeeds
// with no areas and the old file is replaced by an empty one. The size 979 is the limit, one byte
// short of a record.
TEST(ConvertAreas, AnInputShorterThanOneRecordGivesAnEmptyFile) {
    for (std::size_t size : {0u, 1u, 979u}) {
        TempDir dir;
        std::string file = maximus_file({{"1", "d:\\m\\"}}, 980);
        file.resize(size);
        write_bytes(dir.file("AREA.DAT"), file);
        write_bytes(dir.file("kz_area.dat"), "old");
        EXPECT_EQ(0, convert_areas(dir.file("AREA.DAT"), dir.file("kz_area.dat")).exit_code);
        // Existence is checked separately, so that the test does not depend on what read_bytes
        // gives for a missing file.
        EXPECT_TRUE(exists(dir.file("kz_area.dat")));
        EXPECT_EQ("", read_bytes(dir.file("kz_area.dat")));
    }
}

// Every fault leaves the old kz_area.dat exactly as it was and no temporary file.
TEST(ConvertAreas, FaultsLeaveTheOldAreaFile) {
    struct Case {
        const char* what;
        std::int16_t record_length;  // stored in the first record
        bool input_is_directory;     // reading it fails for real
        bool input_missing;
        const char* message;
    };
    // The stored record length is the step from one record to the next. Zero would keep reading at
    // the first record without end, and -980 would lead to before the start of the file, so both
    // must be refused as read faults.
    const Case cases[] = {
        {"record length 0", 0, false, false, "Trouble reading Maximus's area file."},
        {"negative record length", -980, false, false, "Trouble reading Maximus's area file."},
        {"read error", 980, true, false, "Trouble reading Maximus's area file."},
        {"no input", 980, false, true, "Trouble openning Maximus's area file, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string input = dir.file("AREA.DAT");
        // A directory in place of the input can be opened for reading but not read, which gives a
        // genuine read error without a fault plan.
        if (c.input_is_directory) {
            testing::make_dir(input);
        } else if (!c.input_missing) {
            std::string file = maximus_file({{"1", "d:\\m\\"}, {"2", "d:\\n\\"}}, 980);
            // The first record again, holding the case's record length.
            encode_maximus_area({"1", "d:\\m\\"}, c.record_length,
                                ByteSpan(reinterpret_cast<std::uint8_t*>(file.data()), 980));
            write_bytes(input, file);
        }
        write_bytes(dir.file("kz_area.dat"), "old areas");
        const ConvertResult result = convert_areas(input, dir.file("kz_area.dat"));
        EXPECT_EQ(255, result.exit_code);
        // Of these messages only the one for a failed open ends with the input's name.
        EXPECT_EQ(std::string(c.message) + (c.input_missing ? input : ""), result.error);
        EXPECT_EQ("old areas", read_bytes(dir.file("kz_area.dat")));
        EXPECT_FALSE(exists(dir.file("kz_area.d$$")));
    }
}

// The directory's flush after the rename fails: the new file is in place, and the result says
// that it may not survive a power cut.
TEST(ConvertAreas, AFailedDirectoryFlushIsReported) {
    TempDir dir;
    write_bytes(dir.file("AREA.DAT"), maximus_file({{"1", "d:\\msg\\1\\"}}, 980));
    write_bytes(dir.file("kz_area.dat"), "old areas");
    // Declared outside the block because the fault plan has to end with the block, before the
    // checks below read the files, while the result is still needed after it.
    ConvertResult result;
    {
        // The temporary file's own flush has to succeed for the run to reach the rename; only then
        // can the later flush fail and give this particular message.
        platform::FailCallsOn failing_flush(platform::kFaultSync, "kz_area.dat", EIO);
        platform::ScopedFaultPlan plan(failing_flush);
        result = convert_areas(dir.file("AREA.DAT"), dir.file("kz_area.dat"));
    }
    EXPECT_EQ(255, result.exit_code);
    EXPECT_EQ("Trouble flushing the new " + dir.file("kz_area.dat") +
                  " to the disk; the new file is in place but may not survive a power cut!",
              result.error);
    // Despite the 255, the new area must be readable: this is the one failure after which the
    // output has changed.
    const std::vector<AreaRecord> areas = decode_area_file(read_bytes(dir.file("kz_area.dat")));
    ASSERT_EQ(1u, areas.size());
    EXPECT_EQ(" 1", areas[0].name);
    EXPECT_FALSE(exists(dir.file("kz_area.d$$")));
}

// The same read fault as in process, now through the program, to show that it reaches the exit
// code and the printed report.
TEST(AreaConverterProgram, AReadErrorGivesTheReportAndKeepsTheOldFile) {
    InstalledConverter kz_area;
    TempDir work;
    testing::make_dir(work.file("AREA.DAT"));
    write_bytes(kz_area.dir.file("kz_area.dat"), "old areas");
    const testing::ProcessResult r = kz_area.run({"-A"}, work.path());
    EXPECT_EQ(255, r.exit_code);
    EXPECT_EQ(expected_report("Trouble reading Maximus's area file."), r.out);
    EXPECT_EQ("old areas", kz_area.area_file());
    EXPECT_FALSE(exists(kz_area.dir.file("kz_area.d$$")));
}

// Writes that fail for real (every file limited to 1000 bytes, as on a full disk): the old
// kz_area.dat stays and the short new file is removed.
TEST(AreaConverterProgram, FailingWritesKeepTheOldAreaFile) {
    InstalledConverter kz_area;
    TempDir work;
    std::vector<MaxArea> input;
    // Ten records of more than 243 bytes each come to well over the 1000 bytes allowed, so the
    // limit is met partway through the output.
    for (int i = 0; i < 10; ++i) input.push_back({std::to_string(i), "d:\\m\\"});
    write_bytes(work.file("AREA.DAT"), maximus_file(input, 980));
    write_bytes(kz_area.dir.file("kz_area.dat"), "old areas");
    // The limit applies to this run of the program; the larger AREA.DAT was written by the test
    // beforehand.
    const testing::InterruptedRun run = testing::run_with_file_size_limit(
        {kz_area.program, "-A" + work.file("AREA.DAT")}, "", 1000);
    EXPECT_EQ(255, run.exit_code);
    EXPECT_EQ("old areas", kz_area.area_file());
    EXPECT_FALSE(exists(kz_area.dir.file("kz_area.d$$")));
}

TEST(AreaConverterProgram, AnOutputThatCannotBeCreatedIsReported) {
    InstalledConverter kz_area;
    TempDir work;
    write_bytes(work.file("AREA.DAT"), maximus_file({{"1", "d:\\m\\"}}, 980));
    // A directory that is not empty takes the temporary name, so it can neither be opened for
    // writing nor removed like a file.
    testing::make_dir(kz_area.dir.file("kz_area.d$$/inside"));  // the temporary name is taken
    write_bytes(kz_area.dir.file("kz_area.dat"), "old areas");
    const testing::ProcessResult r = kz_area.run({"-A"}, work.path());
    EXPECT_EQ(255, r.exit_code);
    // The message names the final file, not the temporary one. The program's path ends in kz_area,
    // so adding ".dat" gives that name.
    EXPECT_EQ(
        expected_report("Trouble openning KZ's area file for update, " + kz_area.program + ".dat"),
        r.out);
    EXPECT_EQ("old areas", kz_area.area_file());
}

// Only the message is cut, from 600 characters to 511; the banner and the usage around it stay
// whole.
TEST(AreaReport, CutsTheMessageTo511Characters) {
    EXPECT_EQ(expected_report(std::string(511, 'm')), area_error_report(std::string(600, 'm')));
}

// kz_area killed at any moment leaves either the old kz_area.dat or the complete new one. The
// test build kills itself just before the nth call that changes a file, for every n of a run.
TEST(AreaConverterProgram, KilledAtAnyFileCallLeavesTheOldAreaFile) {
    std::vector<MaxArea> input;
    for (int i = 0; i < 50; ++i)
        input.push_back({std::to_string(i % 100), "d:\\msg\\" + std::to_string(i) + "\\"});
    InstalledConverter kz_area;
    // The test build has another name but lies in the same directory, and its output is still
    // kz_area.dat there.
    const std::string program = kz_area.dir.file("kz_area_test");
    testing::copy_file(testing::built_program("tools/areaconv/kz_area_test"), program);
    TempDir work;
    write_bytes(work.file("AREA.DAT"), maximus_file(input, 980));
    const std::vector<std::string> argv = {program, "-A" + work.file("AREA.DAT")};
    // The counting run and the killed runs must use this same list, or call number n would not
    // mean the same call in both.
    const std::string points = "open,write,sync,close,rename,remove";

    // A run that is never killed counts the calls and makes the complete file.
    testing::ProcessOptions counting;
    // Number 0 matches no call, so the run goes to its end and leaves the number of calls in the
    // count file.
    counting.env = {"KZ_TEST_KILL=" + points + ":0", "KZ_TEST_FAULT_COUNT=" + work.file("count")};
    ASSERT_EQ(0, testing::run_process(argv, counting).exit_code);
    const std::string complete = kz_area.area_file();
    ASSERT_EQ(50u * kAreaRecordSize, complete.size());
    const long calls = std::stol(read_bytes(work.file("count")));
    ASSERT_GT(calls, 50);  // at least one write per record

    const std::string old_areas = "old areas";
    for (long n = 1; n <= calls; ++n) {
        SCOPED_TRACE("killed before call " + std::to_string(n));
        // Put back on every turn, because a run killed after the rename has already replaced it.
        write_bytes(kz_area.dir.file("kz_area.dat"), old_areas);
        testing::ProcessOptions options;
        options.env = {"KZ_TEST_KILL=" + points + ":" + std::to_string(n)};
        // A process ended by signal 9, SIGKILL, is reported as 128 + 9 = 137. Any other code means
        // that the kill did not happen at this call.
        EXPECT_EQ(128 + 9, testing::run_process(argv, options).exit_code);
        const std::string now = kz_area.area_file();
        // Only kz_area.dat is judged. A killed run cannot clean up, so a temporary file may
        // remain, and the following turn has to work in spite of it.
        EXPECT_TRUE(now == old_areas || now == complete);
    }
    // The last call, the directory's flush, comes after the rename: killed there, the run
    // has already put the complete file in place.
    EXPECT_EQ(complete, kz_area.area_file());
}

// The encoder writes what the converter reads, so tests and the sample BBS share one layout.
TEST(MaximusArea, EncodesWhatTheConverterReads) {
    // Filled with 0xEE so that bytes the encoder fails to set would show up as something other
    // than zero.
    std::vector<std::uint8_t> record(1000, 0xEE);
    encode_maximus_area({"7", "d:\\msg\\7\\", "TAG7", "Seventh", -2, 0x81, 0x0021}, 1000,
                        ByteSpan(record));
    EXPECT_EQ(1000, maximus_record_length(record));
    AreaRecord out;
    ASSERT_TRUE(build_area_record(record, out));
    EXPECT_EQ(" 7", out.name);
    EXPECT_EQ("d:\\msg\\7\\", out.path);
    EXPECT_EQ("TAG7", out.tag);
    EXPECT_EQ("Seventh", out.desc);
    EXPECT_EQ(-2, out.priv);
    EXPECT_EQ(0x81, out.lock);
    EXPECT_EQ(0x0021, out.attr);
    // The last byte lies beyond the 980 bytes of the record proper: the encoder has to clear the
    // rest of the span as well.
    EXPECT_EQ(0, record[999]);
    // The same buffer is encoded again, now without a message directory; build_area_record answers
    // false, which marks an area to be left out.
    encode_maximus_area({"F", "", "", "File area", 0, 0, 0}, 1000, ByteSpan(record));
    EXPECT_FALSE(build_area_record(record, out));
}

}  // namespace
}  // namespace kz::areaconv
