/*
 * Runs parse_drop_file over texts built in memory and checks the caller it gives, or the line and
 * message of the fault. The tests start from door32_lines or door_sys_lines, replace single lines
 * or cut the list short, join it with a line end and parse the result. The larger tests are
 * tables: a row holds the changed values beside what they must lead to, so a new case is mostly a
 * new row.
 */
#include "bbs/drop_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kz::door {
namespace {

// A DOOR32.SYS as a board writes it: a telnet caller on descriptor 5.
std::vector<std::string> door32_lines() {
    // The numbers all differ from one another, so a value taken from the wrong line shows up in
    // the comparison.
    return {"2", "5", "38400", "Some BBS 1.0", "17", "Joe Caller", "Jo", "30", "45", "1", "3"};
}

// A 52-line DOOR.SYS: a caller on COM2 at 19200, node 4, 23 lines a page.
std::vector<std::string> door_sys_lines() {
    std::vector<std::string> lines = {
        "COM2:",    "19200",      "8",        "4",     "38400", "Y",  "N",   "Y",
        "Y",        "Ann Sender", "Town, ST", "555-1", "555-2", "PW", "100", "12",
        "01/01/26", "2700",       "45",       "GR",    "23",    "Y",  "ABC", "1",
        "12/31/27", "212",        "Z",        "0",     "0",     "0",  "9999"};
    lines.resize(52, "0");
    lines[35] = "Annie";  // line 36: the alias
    return lines;
}

std::string joined(const std::vector<std::string>& lines, const char* end) {
    std::string text;
    // The last line gets its line end too, and an empty list gives an empty text, which the case
    // cut to 0 lines relies on.
    for (const std::string& line : lines) text += line + end;
    return text;
}

TEST(DropFile, Door32SysGivesTheCallerWithEitherLineEnd) {
    // A CR left on a line would fail this test, as it is neither a digit nor allowed in a name.
    for (const char* end : {"\r\n", "\n"}) {
        const DropFileResult r = parse_drop_file(
            DropFileForm::door32_sys, joined(door32_lines(), end), DropFileName::real_name);
        // Stops the test here on a fault, since the caller holds nothing but defaults unless ok is
        // set.
        ASSERT_TRUE(r.ok) << r.line << ": " << r.error;
        const DropFileCaller& c = r.caller;
        EXPECT_EQ(c.user_name, "Joe Caller");
        EXPECT_EQ(c.line, DropLine::descriptor);
        EXPECT_TRUE(c.telnet);
        EXPECT_EQ(c.port, 5);
        EXPECT_EQ(c.rate_text, "38400");
        EXPECT_EQ(c.rate, 38400u);
        EXPECT_EQ(c.user_record, 17);
        EXPECT_EQ(c.security_level, 30);
        EXPECT_EQ(c.minutes_left, 45);
        EXPECT_TRUE(c.ansi);
        EXPECT_EQ(c.screen_lines, 24);  // the file has no page length
        EXPECT_EQ(c.node, 3);
    }
}

TEST(DropFile, Door32SysCommTypesEmulationsAndNames) {
    struct Case {
        const char* comm_type;
        const char* handle;
        const char* emulation;
        DropFileName name;
        DropLine line;
        bool telnet;
        int port;
        bool ansi;
        const char* user_name;
    };
    // The rows cover the three comm types. Emulation 0 alone means no ANSI, while 2 and 4 count as
    // ANSI like 1. Handle 0 is a valid descriptor, told from the local case by the line kind, and
    // the last row has blanks and a tab that must be trimmed away.
    const Case cases[] = {
        // Local: the handle is not used, whatever it holds.
        {"0", "junk", "0", DropFileName::real_name, DropLine::local, false, 0, false, "Joe Caller"},
        {"1", "7", "4", DropFileName::alias, DropLine::descriptor, false, 7, true, "Jo"},
        {"2", "0", "1", DropFileName::alias, DropLine::descriptor, true, 0, true, "Jo"},
        {" 2\t", " 12 ", "2", DropFileName::real_name, DropLine::descriptor, true, 12, true,
         "Joe Caller"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = door32_lines();
        // An index is one less than the line number: 0, 1 and 9 are the comm type, the handle and
        // the emulation.
        lines[0] = c.comm_type;
        lines[1] = c.handle;
        lines[9] = c.emulation;
        const DropFileResult r =
            parse_drop_file(DropFileForm::door32_sys, joined(lines, "\r\n"), c.name);
        ASSERT_TRUE(r.ok) << c.comm_type << ": " << r.error;
        // The comm type is added to the output to tell which row failed.
        EXPECT_EQ(r.caller.line, c.line) << c.comm_type;
        EXPECT_EQ(r.caller.telnet, c.telnet) << c.comm_type;
        EXPECT_EQ(r.caller.port, c.port) << c.comm_type;
        EXPECT_EQ(r.caller.ansi, c.ansi) << c.comm_type;
        EXPECT_EQ(r.caller.user_name, c.user_name) << c.comm_type;
    }
}

TEST(DropFile, DoorSysBothFormsAndPorts) {
    struct Case {
        std::size_t lines;
        const char* port;
        const char* graphics;
        DropFileName name;
        DropLine line;
        int port_number;
        bool ansi;
        const char* user_name;
    };
    // The port number counts from 0, so COM2: expects 1 and COM16: expects 15. The row with "com1"
    // and the one with "COM0:" both expect 0 and differ only in the line kind. Lower case, the
    // left-out colon and "gr" must be taken as well.
    const Case cases[] = {
        {52, "COM2:", "GR", DropFileName::real_name, DropLine::com_port, 1, true, "Ann Sender"},
        {52, "com1", "NG", DropFileName::alias, DropLine::com_port, 0, false, "Annie"},
        {52, "COM0:", "7E", DropFileName::real_name, DropLine::local, 0, false, "Ann Sender"},
        {31, "COM0:", "gr", DropFileName::real_name, DropLine::local, 0, true, "Ann Sender"},
        {31, "COM16:", "GR", DropFileName::real_name, DropLine::com_port, 15, true, "Ann Sender"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = door_sys_lines();
        lines.resize(c.lines);
        lines[0] = c.port;
        lines[19] = c.graphics;
        for (const char* end : {"\r\n", "\n"}) {
            const DropFileResult r =
                parse_drop_file(DropFileForm::door_sys, joined(lines, end), c.name);
            ASSERT_TRUE(r.ok) << c.port << ": " << r.line << " " << r.error;
            EXPECT_EQ(r.caller.line, c.line) << c.port;
            EXPECT_EQ(r.caller.port, c.port_number) << c.port;
            EXPECT_EQ(r.caller.ansi, c.ansi) << c.port;
            EXPECT_EQ(r.caller.user_name, c.user_name) << c.port;
            // From here on the values come from lines that no row changes, so they are the same
            // for both forms and both line ends.
            EXPECT_EQ(r.caller.rate, 19200u);
            EXPECT_EQ(r.caller.node, 4);
            EXPECT_EQ(r.caller.security_level, 100);
            EXPECT_EQ(r.caller.minutes_left, 45);  // line 19, not line 18's seconds
            EXPECT_EQ(r.caller.screen_lines, 23);
            EXPECT_EQ(r.caller.user_record, 212);
        }
    }
}

// A Ctrl-Z ends the file as on the old systems; what follows is not read.
TEST(DropFile, AnEndOfTextMarkEndsTheFile) {
    // The mark follows the eleventh line end, so the whole form lies before it and the parse
    // succeeds.
    std::string text = joined(door32_lines(), "\r\n") + "\x1A" + "garbage\n";
    EXPECT_TRUE(parse_drop_file(DropFileForm::door32_sys, text, DropFileName::real_name).ok);
    std::vector<std::string> lines = door32_lines();
    text = joined(std::vector<std::string>(lines.begin(), lines.begin() + 8), "\r\n") + "\x1A" +
           joined(std::vector<std::string>(lines.begin() + 8, lines.end()), "\r\n");
    const DropFileResult r =
        parse_drop_file(DropFileForm::door32_sys, text, DropFileName::real_name);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.line, 9);
}

// Every bad line is named with what is wrong with it.
TEST(DropFile, EachBadLineIsNamed) {
    struct Case {
        DropFileForm form;
        int line;  // the line changed (0: the file is cut to `cut` lines instead)
        const char* value;
        std::size_t cut;
        DropFileName name;
        const char* error;  // a piece of the message
    };
    // One character more than kDropNameMax. The rows keep a pointer into this string, so it must
    // live as long as the table.
    const std::string long_name(36, 'x');
    // Several rows sit just past a bound: 65536 for a 16-bit field, 2147483647 for the handle, 256
    // for the port, 300 for a page length that ends at 255. The rate 99999999999 has eleven digits
    // and fails on its length alone. The expected piece of the message mostly names the field, so
    // a fault reported for the wrong reason is noticed.
    const Case cases[] = {
        {DropFileForm::door32_sys, 1, "3", 0, DropFileName::real_name, "comm type '3'"},
        {DropFileForm::door32_sys, 1, "", 0, DropFileName::real_name, "comm type ''"},
        {DropFileForm::door32_sys, 2, "-1", 0, DropFileName::real_name, "comm handle '-1'"},
        {DropFileForm::door32_sys, 2, "2147483647", 0, DropFileName::real_name, "comm handle"},
        {DropFileForm::door32_sys, 3, "fast", 0, DropFileName::real_name, "rate 'fast'"},
        {DropFileForm::door32_sys, 3, "99999999999", 0, DropFileName::real_name, "rate"},
        {DropFileForm::door32_sys, 5, "65536", 0, DropFileName::real_name,
         "user record number '65536' is not a number from 0 to 65535"},
        {DropFileForm::door32_sys, 6, "", 0, DropFileName::real_name, "real name is empty"},
        {DropFileForm::door32_sys, 6, long_name.c_str(), 0, DropFileName::real_name,
         "longer than 35"},
        {DropFileForm::door32_sys, 6, "Joe\x1b[2J", 0, DropFileName::real_name,
         "control character"},
        {DropFileForm::door32_sys, 7, "", 0, DropFileName::alias, "alias is empty"},
        {DropFileForm::door32_sys, 8, "1e3", 0, DropFileName::real_name, "security level '1e3'"},
        {DropFileForm::door32_sys, 9, "70000", 0, DropFileName::real_name, "minutes left"},
        {DropFileForm::door32_sys, 10, "A", 0, DropFileName::real_name, "emulation 'A'"},
        {DropFileForm::door32_sys, 11, "node1", 0, DropFileName::real_name, "node 'node1'"},
        {DropFileForm::door32_sys, 0, "", 10, DropFileName::real_name,
         "missing (the file ends after line 10; a DOOR32.SYS has 11 lines)"},
        // The alias line is there in every DOOR32.SYS, also when the real name is used.
        {DropFileForm::door32_sys, 0, "", 6, DropFileName::real_name, "missing"},
        {DropFileForm::door_sys, 1, "LPT1:", 0, DropFileName::real_name, "COM0: to COM255:"},
        {DropFileForm::door_sys, 1, "COM256:", 0, DropFileName::real_name, "port 'COM256:'"},
        {DropFileForm::door_sys, 1, "COM:", 0, DropFileName::real_name, "port 'COM:'"},
        {DropFileForm::door_sys, 2, "", 0, DropFileName::real_name, "rate ''"},
        {DropFileForm::door_sys, 4, "x", 0, DropFileName::real_name, "node 'x'"},
        {DropFileForm::door_sys, 10, long_name.c_str(), 0, DropFileName::real_name, "longer"},
        {DropFileForm::door_sys, 15, "-5", 0, DropFileName::real_name, "security level '-5'"},
        {DropFileForm::door_sys, 19, "", 0, DropFileName::real_name, "minutes left ''"},
        {DropFileForm::door_sys, 20, "RIP", 0, DropFileName::real_name,
         "'RIP' is not GR, NG or 7E"},
        {DropFileForm::door_sys, 21, "300", 0, DropFileName::real_name, "page length '300'"},
        {DropFileForm::door_sys, 26, "", 0, DropFileName::real_name, "user record number"},
        {DropFileForm::door_sys, 36, "", 0, DropFileName::alias, "alias is empty"},
        {DropFileForm::door_sys, 0, "", 30, DropFileName::real_name, "missing"},
        // The 31-line form has no alias to give.
        {DropFileForm::door_sys, 0, "", 31, DropFileName::alias, "no alias line"},
        {DropFileForm::door_sys, 0, "", 0, DropFileName::real_name, "missing"},
    };
    for (const Case& c : cases) {
        // Built anew for each row, so that a change made by one row does not reach the next.
        std::vector<std::string> lines =
            c.form == DropFileForm::door32_sys ? door32_lines() : door_sys_lines();
        if (c.line > 0) lines[static_cast<std::size_t>(c.line - 1)] = c.value;
        if (c.line == 0) lines.resize(c.cut);
        const DropFileResult r = parse_drop_file(c.form, joined(lines, "\n"), c.name);
        const int expected_line = c.line > 0 ? c.line
                                  : c.form == DropFileForm::door_sys && c.cut == 31
                                      ? 36
                                      : static_cast<int>(c.cut) + 1;
        EXPECT_FALSE(r.ok) << c.line << " " << c.value;
        EXPECT_EQ(r.line, expected_line) << c.line << " " << c.value << ": " << r.error;
        // Looks for a piece only, so the rest of the wording may change without touching the
        // table.
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    }
}

// A value shown in a message is cut and carries no byte that could act on the console.
TEST(DropFile, ABadValueIsShownSafely) {
    std::vector<std::string> lines = door32_lines();
    lines[4] = "\x1b]0;" + std::string(200, '9');
    const DropFileResult r =
        parse_drop_file(DropFileForm::door32_sys, joined(lines, "\n"), DropFileName::real_name);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error.find('\x1b'), std::string::npos) << r.error;
    // The limit is below the 200 digits of the value, so a message that repeated it in full could
    // not pass.
    EXPECT_LT(r.error.size(), 120u) << r.error;
}

}  // namespace
}  // namespace kz::door
