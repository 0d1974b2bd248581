// Caller I/O against a scripted line, console and clock.
#include "door/line/caller_io.h"

#include <gtest/gtest.h>

#include <string>

#include "door/run/exit_path.h"
#include "testsupport/fake_line.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::FakeConsole;
using kz::testing::FakeSerialPort;
using kz::testing::ScopedFakeClock;

constexpr kz::platform::TimeSeconds kStart = 1'700'000'000;

// Each test starts with a remote caller without ANSI, a line already open and an hour left. The
// line holds plain pointers to the fake port and console, which live in the same fixture.
class CallerIoTest : public ::testing::Test {
  protected:
    CallerIoTest() : clock_(kStart) {
        line_.port = &port_;
        line_.console = &console_;
        // Any handle but 0 will do: 0 means no line is open, and typed bytes would then not be
        // echoed to the caller.
        line_.port_handle = 7;
        line_.end_time = kStart + 3600;
        line_.lines_per_page = 22;
    }

    // What get_line's echo and the door's output sent to the caller after the run.
    std::string line_input(const std::vector<std::string>& chunks) {
        // The chunks go behind whatever the port still holds, so a test that calls this in a loop
        // has to empty the input between rounds.
        for (const std::string& c : chunks) port_.input.push_back(c);
        get_line(line_);
        return line_.input_line;
    }

    ScopedFakeClock clock_;
    FakeSerialPort port_;
    FakeConsole console_;
    CallerLine line_;
    DoorOptions options_;
};

// ESC [ K before every carriage return: to a caller with ANSI, and to the console always; a
// caller without ANSI would see it as noise.
TEST_F(CallerIoTest, EveryCarriageReturnIsPrecededByEraseToEndOfLine) {
    put_text(line_, "a\r\nb");
    EXPECT_EQ(port_.sent, "a\r\nb");
    EXPECT_EQ(console_.screen, "a\x1b[K\r\nb");
    port_.sent.clear();
    console_.screen.clear();
    line_.ansi = true;
    put_text(line_, "a\r\nb");
    EXPECT_EQ(port_.sent, "a\x1b[K\r\nb");
    EXPECT_EQ(console_.screen, "a\x1b[K\r\nb");
}

TEST_F(CallerIoTest, BellRingsOnlyAtTheCallersEnd) {
    put_text(line_, "x\ay");
    EXPECT_EQ(port_.sent, "x\ay");
    EXPECT_EQ(console_.screen, "xy");
}

TEST_F(CallerIoTest, TextStopsAtNulAndFormatsAnyLength) {
    // The length 5 keeps the NUL inside the view; without it the view itself would end at "ab" and
    // put_text would never meet the NUL.
    put_text(line_, std::string_view("ab\0cd", 5));
    const std::string long_word(3000, 'w');
    put_format(line_, "<%s>", long_word.c_str());
    EXPECT_EQ(port_.sent, "ab<" + long_word + ">");
}

TEST_F(CallerIoTest, LocalModeTalksToTheConsoleOnly) {
    // The port stays attached with its handle set, so it is the mode alone that keeps the text off
    // the line.
    line_.local_mode = true;
    put_text(line_, "hi\r\n");
    EXPECT_EQ(port_.sent, "");
    EXPECT_EQ(console_.screen, "hi\x1b[K\r\n");
}

TEST_F(CallerIoTest, AttributeTableTexts) {
    struct Case {
        int attr;
        const char* text;
    };
    // The PC attribute and ANSI number red and blue the other way round. 30 is 0x1E: foreground 6
    // becomes 33, bright is 1, background 1 becomes 44. 140 is 0x8C: blink is 5, bright is 1,
    // foreground 4 becomes 31.
    const Case cases[] = {
        {3, "\x1b[0;0;40;36m"},   {7, "\x1b[0;0;40;37m"},  {9, "\x1b[0;1;40;34m"},
        {10, "\x1b[0;1;40;32m"},  {11, "\x1b[0;1;40;36m"}, {12, "\x1b[0;1;40;31m"},
        {13, "\x1b[0;1;40;35m"},  {14, "\x1b[0;1;40;33m"}, {15, "\x1b[0;1;40;37m"},
        {30, "\x1b[0;1;44;33m"},  {79, "\x1b[0;1;41;37m"}, {140, "\x1b[5;1;40;31m"},
        {143, "\x1b[5;1;40;37m"},
    };
    line_.ansi = true;
    for (const Case& c : cases) {
        port_.sent.clear();
        set_colour(line_, c.attr);
        EXPECT_EQ(port_.sent, c.text) << "attribute " << c.attr;
    }
    line_.ansi = false;
    port_.sent.clear();
    set_colour(line_, 143);
    EXPECT_EQ(port_.sent, "");
}

// With ANSI the cursor goes home too, as terminals of the VT kind leave it at ESC[2J.
TEST_F(CallerIoTest, ClearScreenWithAndWithoutAnsi) {
    clear_screen(line_);
    EXPECT_EQ(port_.sent, "\r\n");
    port_.sent.clear();
    line_.ansi = true;
    clear_screen(line_);
    EXPECT_EQ(port_.sent, "\x1b[2J\x1b[H");
}

TEST_F(CallerIoTest, KeyFromTheLineWinsOverALocalKeyAndComesAfterThePause) {
    port_.input.push_back("x");
    console_.keys = {'l'};
    EXPECT_EQ(get_key(line_), 'x');
    EXPECT_EQ(get_key(line_), 'l');
    // get_key sleeps after the poll and before it returns, so even a key that was already waiting
    // costs one pass of 100 ms.
    EXPECT_EQ(clock_.clock.sleeps, (std::vector<int>{100, 100}));
}

TEST_F(CallerIoTest, GetKeyWaitsInHundredMillisecondPasses) {
    // The empty entries are passes in which the caller has typed nothing; the key comes in the
    // third pass, hence three sleeps.
    port_.input = {"", "", "k"};
    EXPECT_EQ(get_key(line_), 'k');
    EXPECT_EQ(clock_.clock.sleeps, (std::vector<int>{100, 100, 100}));
}

TEST_F(CallerIoTest, CarrierLossInAKeyWaitEndsTheDoorAndClosesTheLine) {
    port_.carrier_checks_before_loss = 3;
    port_.announce_close = true;
    // A death test matches its expression against standard error, so the console's text has to be
    // copied there.
    console_.mirror_to_stderr = true;
    // The statement runs in a child process, which keeps the exit handler out of the other tests.
    // The expression is anchored at both ends: the carrier message comes first, and the handler
    // closes the line after it.
    EXPECT_EXIT(
        {
            register_close_port(line_);
            for (;;) get_key(line_);
        },
        ::testing::ExitedWithCode(0),
        "^\r\nCarrier Lost\\.\\.\\.\\.\\.\\. forced exit!\r\n\r\n\\[port closed\\]$");
    EXPECT_EQ(port_.sent, "");  // the message is for the sysop alone
}

TEST_F(CallerIoTest, TimeWarningOnceAtSixtySecondsAndTimeLimitAtZero) {
    line_.ansi = true;
    // With 61 seconds left nothing is shown. The clock then moves to 60 left (the warning), to 1
    // left (silence) and to 0 left (the limit).
    line_.end_time = kStart + 61;
    EXPECT_EQ(check_time_left(line_), 0);
    EXPECT_EQ(port_.sent, "");
    clock_.clock.advance(1);
    EXPECT_EQ(check_time_left(line_), 0);
    // The three bells are in the caller's copy only; the console's copy below is the same text
    // without them.
    const std::string warning =
        "\x1b[5;1;40;37m\x1b[K\r\n\a\a\a2 minutes remaining\x1b[K\r\n\x1b[0;0;40;37m";
    EXPECT_EQ(port_.sent, warning);
    EXPECT_EQ(console_.screen,
              "\x1b[5;1;40;37m\x1b[K\r\n2 minutes remaining\x1b[K\r\n\x1b[0;0;40;37m");
    clock_.clock.advance(59);
    EXPECT_EQ(check_time_left(line_), 0);
    EXPECT_EQ(port_.sent, warning);  // once only
    clock_.clock.advance(1);
    EXPECT_EQ(check_time_left(line_), 1);
    EXPECT_EQ(port_.sent,
              warning + "\x1b[5;1;40;37m\x1b[K\r\n\a\aTIME LIMIT\x1b[K\r\n\x1b[0;0;40;37m");
}

TEST_F(CallerIoTest, TimeUsedUpEndsAKeyWaitWithExitZero) {
    // The time is already up, but get_key polls for a key first, so the carrier must be present
    // for the time limit to be what ends the run.
    line_.end_time = kStart - 5;
    port_.announce_close = true;
    console_.mirror_to_stderr = true;
    EXPECT_EXIT(
        {
            register_close_port(line_);
            get_key(line_);
        },
        ::testing::ExitedWithCode(0), "TIME LIMIT\x1b\\[K\r\n\\[port closed\\]$");
}

TEST_F(CallerIoTest, LocalModeHasNoTimeLimit) {
    line_.local_mode = true;
    line_.end_time = kStart - 100;
    EXPECT_EQ(check_time_left(line_), 0);
}

TEST_F(CallerIoTest, TimesAfter2038) {
    // 2 to the power 32 does not fit in 32 bits. If only the clock were cut to that width, the
    // time left would look enormous and the warning would stay pending; if only the end time were
    // cut, the time would seem used up.
    clock_.clock.set(std::int64_t{1} << 32);
    line_.end_time = (std::int64_t{1} << 32) + 30;
    EXPECT_EQ(check_time_left(line_), 0);
    EXPECT_FALSE(line_.warning_pending);
}

// The line set up from the caller record takes its terms, and the one time warning is still to
// come whatever the line held before.
TEST_F(CallerIoTest, SetUpLineTakesTheCallersTermsWithTheWarningToCome) {
    CallerInfo caller;
    caller.ansi = true;
    caller.lines_per_page = 23;
    caller.end_time = kStart + 31L * 60;
    // Cleared beforehand, so that the last check can hold only if set_up_line sets it again.
    line_.warning_pending = false;
    set_up_line(line_, caller, true, &port_);
    EXPECT_TRUE(line_.local_mode);
    EXPECT_EQ(line_.port, &port_);
    EXPECT_TRUE(line_.ansi);
    EXPECT_EQ(line_.lines_per_page, 23);
    EXPECT_EQ(line_.end_time, kStart + 31L * 60);
    EXPECT_TRUE(line_.warning_pending);
}

TEST_F(CallerIoTest, MorePromptCadenceAnswersAndErasure) {
    std::string erase;
    // One backspace, space, backspace for each of the 11 characters of "More [Y/n]?". A change to
    // the prompt's length has to be made in more_prompt's loop and here too.
    for (int i = 0; i < 11; ++i) erase += "\b \b";
    // 22 lines per page: calls 1..22 only count, call 23 asks, and again 23 calls later.
    port_.input = {"y", "N"};
    // The second round needs no reset, because the prompt puts the page counter back to 0. The
    // answers are y and then N, so only round 1 stops the listing.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 22; ++i) {
            more_prompt(line_);
            EXPECT_FALSE(line_.more_stopped);
        }
        EXPECT_EQ(port_.sent, "") << "round " << round;
        more_prompt(line_);
        EXPECT_EQ(port_.sent, "More [Y/n]?" + erase);
        EXPECT_EQ(line_.more_stopped, round == 1);
        port_.sent.clear();
    }
    // Enter means yes; and the flag falls back on the next call.
    line_.page_counter = 22;
    port_.input = {"\r"};
    // The flag is still set from the N above; more_prompt clears it before it does anything else.
    more_prompt(line_);
    EXPECT_FALSE(line_.more_stopped);
}

TEST_F(CallerIoTest, MorePromptAsksEveryCallOnATinyScreen) {
    line_.lines_per_page = -2;  // screen_lines 0
    port_.input = {"n", "n"};
    // The counter is 0, which is not below -2, so the call asks at once and leaves the counter at
    // 0 for the next call to do the same.
    more_prompt(line_);
    EXPECT_TRUE(line_.more_stopped);
    more_prompt(line_);
    EXPECT_TRUE(line_.more_stopped);
    EXPECT_TRUE(port_.input.empty());
}

TEST_F(CallerIoTest, MorePromptInColourWithAnsi) {
    line_.ansi = true;
    line_.page_counter = 22;
    port_.input = {"y"};
    more_prompt(line_);
    // The 25 bytes are 12 of colour, 11 of prompt and the first 2 of the next sequence: the normal
    // colour is set before the prompt is rubbed out.
    EXPECT_EQ(port_.sent.substr(0, 25), "\x1b[0;1;40;32mMore [Y/n]?\x1b[");
}

TEST_F(CallerIoTest, GetLineEditsAndEchoes) {
    struct Case {
        std::vector<std::string> chunks;
        std::string line;
        std::string echo;
    };
    const std::string s249(249, 's');
    // Backspaces are echoed as they come but applied only once the line has ended, so one with
    // nothing to remove still sends its three bytes. A buffer filled without a carriage return
    // ends the line before that pass is echoed: 250 bytes at once echo nothing, while 249 and then
    // more echo the 249. In the last row only 10 of the 13 new bytes fit, and the carriage return
    // is among them.
    const Case cases[] = {
        {{"a", "b", "\b", "c", "\r"}, "ac", "ab\b \bc"},
        {{"ab\bc\r"}, "ac", "ab\b \bc"},
        {{"\bab\r"}, "ab", "\b \bab"},  // a leading backspace removes nothing
        {{"ab\rcd"}, "ab", "ab"},       // what follows the CR in its block is dropped
        // DEL, which today's terminals send for Backspace, erases as 8 does.
        {{"ab\x7f", "c\r"}, "ac", "ab\b \bc"},
        {{"\x7f\x7f"
          "a\b\x7f"
          "b\r"},
         "b",
         "\b \b\b \ba\b \b\b \bb"},
        {{"", "", "x\r"}, "x", "x"},
        {{s249 + "t"}, s249, ""},  // 250 bytes end the line by themselves
        {{s249, "tu"}, s249, s249},
        {{std::string(240, 'q'), "abc\rdefghijkl"},
         std::string(240, 'q') + "abc",
         std::string(240, 'q') + "abc"},  // a CR in the block that fills the buffer counts
    };
    for (const Case& c : cases) {
        port_.sent.clear();
        EXPECT_EQ(line_input(c.chunks), c.line);
        EXPECT_EQ(port_.sent, c.echo);
        // Bytes left over from one case would otherwise begin the next case's line.
        port_.input.clear();
    }
}

TEST_F(CallerIoTest, GetLineShowsControlBytesOnTheConsoleAsStandIns) {
    // The backspace removes the 0xE9 before it, while the control bytes stay in the line as typed;
    // only the console's picture of them differs.
    EXPECT_EQ(line_input({"a\x1b[2Jb\x9b\x07\xe9\b\r"}), "a\x1b[2Jb\x9b\x07");
    EXPECT_EQ(port_.sent, "a\x1b[2Jb\x9b\x07\xe9\b \b");
    // A control byte is shown with 0x40 added: 0x1B as ^[ and 7 as ^G. From 0x80 to 0x9F, 0x80
    // comes off first, so 0x9B is M-^[. 0xE9 is shown as it is and takes one column, which a
    // single erase clears.
    EXPECT_EQ(console_.screen, "a^[[2JbM-^[^G\xe9\b \b");
}

TEST_F(CallerIoTest, GetLineTakesLocalKeysToo) {
    console_.keys = {'o', kz::platform::kNoKey, 'k', '\r'};
    EXPECT_EQ(line_input({}), "ok");
    EXPECT_EQ(port_.sent, "ok");
    // Three passes sleep, the one without a key among them; the carriage return leaves the loop
    // before its pass reaches the sleep.
    EXPECT_EQ(clock_.clock.sleeps, (std::vector<int>{1, 1, 1}));
}

TEST_F(CallerIoTest, GetLineOnCarrierLoss) {
    port_.carrier = false;
    console_.mirror_to_stderr = true;
    // get_line checks the carrier at the top of its loop, before it reads or echoes anything, so
    // the message is the first text shown.
    EXPECT_EXIT(get_line(line_), ::testing::ExitedWithCode(0), "^\r\nCarrier Lost");
}

TEST_F(CallerIoTest, LocalModeEndOfKeyboardIsCarrierLoss) {
    line_.local_mode = true;
    console_.keys = {'a'};
    console_.ends = true;
    EXPECT_EQ(poll_key(line_), 'a');
    EXPECT_EQ(poll_key(line_), kCarrierLost);
    EXPECT_EQ(port_.carrier_checks, 0);  // the line is never touched in local mode
    press_a_key(line_);                  // the pause ends as on a key
    console_.mirror_to_stderr = true;
    // get_key learns of the ended keyboard through poll_key, but get_line polls the console itself
    // and has its own check, so both ways out are tried.
    EXPECT_EXIT(get_key(line_), ::testing::ExitedWithCode(0), "Carrier Lost");
    EXPECT_EXIT(get_line(line_), ::testing::ExitedWithCode(0), "Carrier Lost");
}

TEST_F(CallerIoTest, RemoteEndOfKeyboardOnlyMeansNoMoreLocalKeys) {
    console_.ends = true;
    // The carrier is still there and the caller can go on typing, so the end of the sysop's
    // keyboard must not end the call.
    EXPECT_EQ(poll_key(line_), kNoKeyWaiting);
}

TEST_F(CallerIoTest, PressAKeyAndReportProblem) {
    line_.ansi = true;
    // The first pass of the pause finds nothing and the second finds the key, which gives the two
    // sleeps checked below.
    port_.input = {"", "z"};
    report_problem(line_, "No areas");
    // The problem's colour and text come first; press_a_key then sets its own colour, leaves a
    // blank line, waits, and ends with the normal colour.
    EXPECT_EQ(port_.sent,
              "\x1b[5;1;40;31mNo areas!\x1b[K\r\n\x1b[0;1;40;37m\x1b[K\r\n\x1b[K\r\nPress a key to "
              "continue.\x1b[K\r\n\x1b[0;0;40;37m");
    EXPECT_EQ(clock_.clock.sleeps, (std::vector<int>{100, 100}));
}

TEST_F(CallerIoTest, OpenPortByNumberOrNameAndFailure) {
    line_.port_handle = 0;
    options_.port_number = 1;
    EXPECT_EQ(open_port(line_, options_), 0);
    // The option counts ports from 0 and the port from 1, so option 1 opens number 2, the same
    // port as "com2" by name.
    EXPECT_EQ(port_.opened_number, 2);
    EXPECT_EQ(port_.purges, std::vector<int>{3});
    EXPECT_EQ(line_.port_handle, 7);
    close_port(line_);
    close_port(line_);
    // The first close leaves no line open, so the second does not reach the port.
    EXPECT_EQ(port_.close_count, 1);

    options_.open_by_name = true;
    EXPECT_EQ(open_port(line_, options_), 0);
    EXPECT_EQ(port_.opened_name, "com2");

    FakeSerialPort broken;
    broken.fail_open = true;
    line_.port = &broken;
    line_.port_handle = 0;
    EXPECT_EQ(open_port(line_, options_), 255);
    EXPECT_EQ(console_.screen, "! Trouble openning comm port.\n");
    // A failed open leaves the handle at 0, and that is why the close below does not touch the
    // port.
    EXPECT_EQ(line_.port_handle, 0);
    close_port(line_);
    EXPECT_EQ(broken.close_count, 0);
}

TEST_F(CallerIoTest, ALineOnTheConsolesOwnDescriptorsLeavesThatSideOut) {
    line_.port_handle = 0;
    port_.is_console_input = true;
    EXPECT_EQ(open_port(line_, options_), 0);
    EXPECT_TRUE(console_.keyboard_left_out);
    // Input and output are judged apart: a line that shares only the console's input must leave
    // the sysop's screen working.
    EXPECT_FALSE(console_.screen_left_out);
    port_.is_console_output = true;
    EXPECT_EQ(open_port(line_, options_), 0);
    EXPECT_TRUE(console_.screen_left_out);
}

}  // namespace
}  // namespace kz::door
