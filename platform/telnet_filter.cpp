/*
 * Separates a telnet byte stream into caller data and commands, answers option requests, and
 * doubles 0xFF on the way out. Received bytes run through a state machine held in members, so a
 * command cut between two calls resumes where it stopped. Option bytes end in a per-side state
 * table, which the opening requests fill in first; that is how a later answer is told from a new
 * request.
 */
#include "platform/telnet_filter.h"

#include <cstring>

namespace kz::platform {

using namespace telnet;

namespace {

constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;
constexpr std::uint8_t kNul = 0;

// Consulted only when the client raises an option itself; an answer to a request from opening() is
// accepted without it.
bool door_will(std::uint8_t option) {
    return option == kBinary || option == kEcho || option == kSuppressGoAhead;
}

// The client echoing too would print every key twice; everything else is unknown here.
bool client_may(std::uint8_t option) {
    return option == kBinary || option == kSuppressGoAhead;
}

void append_command(std::string& out, std::uint8_t verb, std::uint8_t option) {
    out.push_back(static_cast<char>(kIac));
    out.push_back(static_cast<char>(verb));
    out.push_back(static_cast<char>(option));
}

}  // namespace

// Marks each option as requested while building its command, so that take_verb stays silent when
// the answer comes. The result is four commands of three bytes, 12 in all.
std::string TelnetFilter::opening() {
    std::string out;
    for (const std::uint8_t option : {kBinary, kSuppressGoAhead, kEcho}) {
        ours_[option] = Option::want_yes;
        append_command(out, kWill, option);
    }
    theirs_[kBinary] = Option::want_yes;
    append_command(out, kDo, kBinary);
    return out;
}

void TelnetFilter::set_line_ends(bool collapse) {
    collapse_line_ends_ = collapse;
    after_cr_ = false;
}

void TelnetFilter::escape(const std::uint8_t* bytes, std::size_t count, std::string& out) {
    const std::uint8_t* end = bytes + count;
    while (bytes < end) {
        const void* found = std::memchr(bytes, kIac, static_cast<std::size_t>(end - bytes));
        // The run includes the 0xFF it found, and the push below adds the second: 41 FF 42 goes
        // out as 41 FF FF 42.
        const std::uint8_t* stop = found ? static_cast<const std::uint8_t*>(found) + 1 : end;
        out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(stop - bytes));
        if (found) out.push_back(static_cast<char>(kIac));
        bytes = stop;
    }
}

void TelnetFilter::data_byte(std::uint8_t byte, std::string& data) {
    if (collapse_line_ends_) {
        const bool second_of_pair = after_cr_ && (byte == kNul || byte == kLf);
        // Updated before the return, so a CR swallows at most one byte: CR LF LF gives CR LF.
        after_cr_ = byte == kCr;
        if (second_of_pair) return;
    }
    data.push_back(static_cast<char>(byte));
}

void TelnetFilter::take(const std::uint8_t* bytes, std::size_t count, std::string& data,
                        std::string& replies) {
    std::size_t at = 0;
    while (at < count) {
        // Only with collapsing off, since data_byte must otherwise see each byte to track a CR.
        if (read_ == Read::data && !collapse_line_ends_) {
            // A transfer's bulk: copy everything up to the next IAC in one piece.
            const void* found = std::memchr(bytes + at, kIac, count - at);
            const std::size_t stop =
                found ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - bytes)
                      : count;
            data.append(reinterpret_cast<const char*>(bytes + at), stop - at);
            at = stop;
            // No IAC was left, so reading bytes[at] below would run past the input.
            if (at == count) break;
        }
        const std::uint8_t byte = bytes[at++];
        switch (read_) {
            case Read::data:
                if (byte == kIac)
                    read_ = Read::command;
                else
                    data_byte(byte, data);
                break;
            case Read::command:
                if (byte == kIac) {
                    read_ = Read::data;
                    // IAC IAC is one data byte 0xFF, and like any other data it ends a pending CR.
                    data_byte(byte, data);
                } else {
                    take_command(byte);
                }
                break;
            case Read::verb:
                read_ = Read::data;
                take_verb(byte, replies);
                break;
            case Read::sub:
                // The contents are dropped, only counted. The 513th byte switches back to data and
                // is itself dropped.
                if (byte == kIac)
                    read_ = Read::sub_command;
                else if (++sub_length_ > kMaxSubnegotiation)
                    read_ = Read::data;
                break;
            case Read::sub_command:
                if (byte == kIac) {  // an escaped 0xFF inside the subnegotiation
                    read_ = ++sub_length_ > kMaxSubnegotiation ? Read::data : Read::sub;
                } else if (byte == kSe) {
                    read_ = Read::data;
                } else {
                    // IAC and anything but SE or IAC: the subnegotiation was cut short, and
                    // this is the next command.
                    take_command(byte);
                }
                break;
        }
    }
}

void TelnetFilter::take_command(std::uint8_t byte) {
    // The four verbs are consecutive, 251 to 254. The verb is kept in a member because its option
    // byte may come in a later call.
    if (byte >= kWill && byte <= kDont) {
        verb_ = byte;
        read_ = Read::verb;
    } else if (byte == kSb) {
        sub_length_ = 0;
        read_ = Read::sub;
    } else {
        read_ = Read::data;  // NOP, GA, AYT, a break and the like: nothing for the door
    }
}

void TelnetFilter::take_verb(std::uint8_t option, std::string& replies) {
    const bool asks_on = verb_ == kWill || verb_ == kDo;
    const bool about_client = verb_ == kWill || verb_ == kWont;
    Option& state = about_client ? theirs_[option] : ours_[option];
    const bool allowed = about_client ? client_may(option) : door_will(option);
    // The reply verbs: to WILL/WONT the door says DO/DONT, to DO/DONT it says WILL/WONT.
    const std::uint8_t yes = about_client ? kDo : kWill;
    const std::uint8_t no = about_client ? kDont : kWont;
    if (asks_on) {
        // With ECHO requested at the opening, the client's DO ECHO lands here and gets no reply.
        if (state == Option::want_yes) {
            state = Option::yes;  // the answer to the door's own request
        } else if (state == Option::no) {
            // A refused option stays at no, so each repeated request is refused again. WILL 24 is
            // answered DONT 24, while WILL SUPPRESS-GO-AHEAD gets DO and moves to yes.
            state = allowed ? Option::yes : Option::no;
            append_command(replies, allowed ? yes : no, option);
        }
    } else {
        // Only an option that was on is acknowledged.
        if (state == Option::yes) append_command(replies, no, option);
        state = Option::no;  // a refusal of the door's request needs no answer
    }
}

}  // namespace kz::platform
