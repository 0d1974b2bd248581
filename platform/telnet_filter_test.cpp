// The telnet filter as byte streams in, data and replies out.
#include "platform/telnet_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace kz::platform {
namespace {

using namespace telnet;

// Checks that a telnet filter turns received bytes into program data and negotiation replies,
// whatever the cuts between reads. Small helpers build commands and raw bytes; a table then runs
// each input through a fresh filter and compares both outputs. The later tests call the filter
// directly, because what it remembers between calls matters there: option states, a half-read
// command, a pending CR. Opening comes before input in all but the one case that leaves it out,
// since the expected replies depend on what the door has already requested.
std::string cmd(std::uint8_t verb, std::uint8_t option) {
    return {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

// Takes the length from the list, so a zero byte is kept: bytes({0}) is one byte long, where the
// literal "\0" would give an empty string.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int value : values) out.push_back(static_cast<char>(value));
    return out;
}

// A single 0xFF: the cases write it twice for an escaped data byte, or once before a command byte.
const std::string kIacs = bytes({255});
constexpr std::uint8_t kTerminalType = 24;
constexpr std::uint8_t kWindowSize = 31;
constexpr std::uint8_t kUnknown = 200;

struct Output {
    std::string data;
    std::string replies;
};

// Feeds `input` in one piece to a filter that has made the door's opening requests.
Output filtered(const std::string& input, bool opened = true) {
    TelnetFilter filter;
    // Called only for its effect on the negotiation state; the returned request bytes are dropped,
    // so the expected replies never include them.
    if (opened) filter.opening();
    Output out;
    filter.take(reinterpret_cast<const std::uint8_t*>(input.data()), input.size(), out.data,
                out.replies);
    return out;
}

TEST(TelnetFilter, OpeningStatesTheDoorsSide) {
    TelnetFilter filter;
    // The order counts too, as the four requests are compared as one string.
    EXPECT_EQ(filter.opening(), cmd(kWill, kBinary) + cmd(kWill, kSuppressGoAhead) +
                                    cmd(kWill, kEcho) + cmd(kDo, kBinary));
}

TEST(TelnetFilter, StreamsGiveDataAndReplies) {
    struct Case {
        const char* what;
        std::string input;
        std::string data;
        std::string replies;
        bool opened = true;
    };
    // The 600 bytes must exceed kMaxSubnegotiation, or the expected count 600 - kMaxSubnegotiation
    // below would fall under zero.
    const std::string long_sub = cmd(kSb, 39) + std::string(600, 'x');
    // Replies mark changes of state or refusals. In the echo row the first DO answers the opening
    // silently, DONT gets WONT, the second DONT finds the option off and gets nothing, and the
    // last DO gets WILL. In the last row the second CR swallows its LF, while the final LF stays
    // because an escaped 0xFF stands between it and the CR.
    const Case cases[] = {
        {"IAC IAC is one 0xFF", "a" + kIacs + kIacs + "b",
         "a\xff"
         "b",
         ""},
        {"answers to the opening need no reply",
         cmd(kDo, kBinary) + cmd(kDo, kSuppressGoAhead) + cmd(kDo, kEcho) + cmd(kWill, kBinary), "",
         ""},
        {"a refusal of a request needs no reply", cmd(kDont, kEcho) + cmd(kWont, kBinary), "", ""},
        {"a request repeated in the state it asks for is ignored",
         cmd(kDo, kEcho) + cmd(kDo, kEcho) + cmd(kWill, kBinary) + cmd(kWill, kBinary), "", ""},
        {"the client may suppress go-ahead, once",
         cmd(kWill, kSuppressGoAhead) + cmd(kWill, kSuppressGoAhead), "",
         cmd(kDo, kSuppressGoAhead)},
        // The client waits for an answer to every request the door refuses.
        {"the client may not echo, each time it asks", cmd(kWill, kEcho) + cmd(kWill, kEcho), "",
         cmd(kDont, kEcho) + cmd(kDont, kEcho)},
        {"turning an option off is confirmed, turning it on again agreed",
         cmd(kDo, kEcho) + cmd(kDont, kEcho) + cmd(kDont, kEcho) + cmd(kDo, kEcho), "",
         cmd(kWont, kEcho) + cmd(kWill, kEcho)},
        {"the client leaves binary", cmd(kWill, kBinary) + cmd(kWont, kBinary), "",
         cmd(kDont, kBinary)},
        {"a known option the door does not do",
         cmd(kDo, kTerminalType) + cmd(kWill, kTerminalType) + cmd(kWont, kTerminalType) +
             cmd(kDont, kTerminalType),
         "", cmd(kWont, kTerminalType) + cmd(kDont, kTerminalType)},
        {"an unknown option", cmd(kWill, kUnknown) + cmd(kDo, kUnknown), "",
         cmd(kDont, kUnknown) + cmd(kWont, kUnknown)},
        {"before the opening the door agrees to its options itself",
         cmd(kDo, kEcho) + cmd(kWill, kBinary) + cmd(kDo, kUnknown), "",
         cmd(kWill, kEcho) + cmd(kDo, kBinary) + cmd(kWont, kUnknown), false},
        {"two-byte commands are dropped",
         "a" + kIacs + bytes({241}) + kIacs + bytes({249}) + kIacs + bytes({246}) + kIacs +
             bytes({kSe}) + "b",
         "ab", ""},
        {"a subnegotiation is skipped, an escaped 0xFF inside it too",
         "a" + cmd(kSb, kWindowSize) + bytes({0, 80}) + kIacs + kIacs + bytes({0, 24}) + kIacs +
             bytes({kSe}) + "b",
         "ab", ""},
        {"a subnegotiation cut short by a command",
         cmd(kSb, kTerminalType) + bytes({0}) + cmd(kWill, kTerminalType) + "c", "c",
         cmd(kDont, kTerminalType)},
        {"past the bound a subnegotiation is data again", long_sub + "z",
         std::string(600 - kMaxSubnegotiation, 'x') + "z", ""},
        {"CR NUL and CR LF are one CR", "a\r" + bytes({0}) + "b\r\nc", "a\rb\rc", ""},
        {"a CR with anything else, LF and NUL alone stay",
         "\r\r\n\rx\n" + bytes({0}) + "\r" + kIacs + kIacs + "\n",
         "\r\r\rx\n" + bytes({0}) + "\r\xff\n", ""},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message; the EXPECT checks do not stop the loop, so later
        // rows still run.
        SCOPED_TRACE(c.what);
        const Output out = filtered(c.input, c.opened);
        EXPECT_EQ(out.data, c.data);
        EXPECT_EQ(out.replies, c.replies);
    }
}

// Everything at once; every way of cutting it in two, and byte by byte, gives what one piece
// gives.
TEST(TelnetFilter, PiecesGiveWhatTheWholeGives) {
    // Near the end a two-byte command sits between a CR and its NUL. The NUL is still dropped,
    // giving "c\rd": a command does not break the pair, though a data byte would. The 255, 255
    // inside the subnegotiation is an escaped 0xFF and must not end it.
    const std::string stream = "ab\r" + bytes({0}) + cmd(kDo, kTerminalType) + kIacs + kIacs +
                               cmd(kSb, kWindowSize) + bytes({0, 80, 255, 255, 0, 24}) + kIacs +
                               bytes({kSe}) + "\r\n" + cmd(kWill, kSuppressGoAhead) + "c\r" +
                               kIacs + bytes({241}) + bytes({0}) + "d";
    const Output whole = filtered(stream);
    // Fixed expectations for the whole stream, so the comparisons below cannot pass merely by
    // being wrong in the same way.
    EXPECT_EQ(whole.data, "ab\r\xff\rc\rd");
    EXPECT_EQ(whole.replies, cmd(kWont, kTerminalType) + cmd(kDo, kSuppressGoAhead));

    const auto* data = reinterpret_cast<const std::uint8_t*>(stream.data());
    // Both ends are included, so the first or the second piece is empty once; an empty take must
    // change nothing.
    for (std::size_t split = 0; split <= stream.size(); ++split) {
        SCOPED_TRACE(split);
        // A new filter for each cut, since option states left from the previous round would change
        // the replies.
        TelnetFilter filter;
        filter.opening();
        Output out;
        filter.take(data, split, out.data, out.replies);
        filter.take(data + split, stream.size() - split, out.data, out.replies);
        EXPECT_EQ(out.data, whole.data);
        EXPECT_EQ(out.replies, whole.replies);
    }
    TelnetFilter filter;
    filter.opening();
    Output out;
    for (std::size_t at = 0; at < stream.size(); ++at)
        filter.take(data + at, 1, out.data, out.replies);
    EXPECT_EQ(out.data, whole.data);
    EXPECT_EQ(out.replies, whole.replies);
}

// Enter as CR NUL, the CR ending one read and the NUL starting the next.
TEST(TelnetFilter, ALoneCrAtTheEndOfAReadAndItsNulInTheNext) {
    TelnetFilter filter;
    filter.opening();
    Output out;
    const std::string first = "ab\r", second = bytes({0}) + "c";
    filter.take(reinterpret_cast<const std::uint8_t*>(first.data()), first.size(), out.data,
                out.replies);
    EXPECT_EQ(out.data, "ab\r");  // the key is there at once
    filter.take(reinterpret_cast<const std::uint8_t*>(second.data()), second.size(), out.data,
                out.replies);
    // The NUL is gone although its CR was handed out by the earlier call: the filter remembers
    // that CR across calls. The output strings are appended to, not replaced.
    EXPECT_EQ(out.data, "ab\rc");
    EXPECT_EQ(out.replies, "");
}

TEST(TelnetFilter, BinaryTransferKeepsEveryDataByte) {
    TelnetFilter filter;
    filter.opening();
    filter.set_line_ends(false);
    const std::string input =
        "\r" + bytes({0}) + "\r\n" + kIacs + kIacs + cmd(kDo, kUnknown) + "\r" + kIacs + kIacs;
    Output out;
    filter.take(reinterpret_cast<const std::uint8_t*>(input.data()), input.size(), out.data,
                out.replies);
    // With line ends off, the NUL and LF after a CR stay, yet both 0xFF pairs still shrink to one
    // byte and the command is still taken out and answered.
    EXPECT_EQ(out.data, "\r" + bytes({0}) + "\r\n\xff\r\xff");
    EXPECT_EQ(out.replies, cmd(kWont, kUnknown));
}

TEST(TelnetFilter, EscapeDoublesEvery0xFF) {
    // The literal is split because a hex escape takes in every hex digit that follows, and b is
    // one.
    const std::string input =
        "a\xff"
        "b\xff\xff";
    // Starts non-empty to show that escape appends: the five input bytes, three of them 0xFF,
    // become eight after the x.
    std::string out = "x";
    TelnetFilter::escape(reinterpret_cast<const std::uint8_t*>(input.data()), input.size(), out);
    EXPECT_EQ(out,
              "xa\xff\xff"
              "b\xff\xff\xff\xff");
}

}  // namespace
}  // namespace kz::platform
