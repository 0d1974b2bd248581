/*
 * Turns a stored message body into UTF-8 display lines by decoding it whole and splitting
 * characters instead of bytes. utf8_body_lines owns the position, the carried kind and the index
 * list, and hands them by reference to next_line until that returns kBodyEnd, so each line depends
 * on the call before it. The writers pass only plain text lines on to the bundle.
 */
#include "door/bundle/converted_body.h"

#include <array>

#include "bbs/message_stream.h"
#include "door/bundle/bundle_writer.h"
#include "door/text/message_charset.h"
#include "door/text/utf8_text.h"

namespace kz::door {

namespace {

constexpr char32_t kCr = 0x0D;
constexpr char32_t kNul = 0x00;
constexpr char32_t kKludgeMark = 0x01;
constexpr char32_t kTab = 0x09;
constexpr char32_t kSpace = 0x20;
// Compared after decoding, so the byte 0x8D that is a letter in CP866 does not end an area tag.
constexpr char32_t kSoftCr = 0x8D;

constexpr std::string_view kAreaTag = "AREA:";
constexpr std::string_view kSeenBy = "SEEN-BY: ";
// As in the BBS's body lines: a run longer than this without a blank breaks after each run.
constexpr std::size_t kLongestPiece = 60;

bool is_text(char32_t c) {
    return c == kTab || (c >= kSpace && !(c >= 0x80 && c <= 0x9F));
}

bool starts_with(const std::u32string& body, std::size_t at, std::string_view ascii) {
    // Needs at <= body.size(), or the unsigned subtraction wraps round.
    if (body.size() - at < ascii.size()) return false;
    for (std::size_t i = 0; i < ascii.size(); ++i)
        if (body[at + i] != static_cast<char32_t>(static_cast<unsigned char>(ascii[i])))
            return false;
    return true;
}

// The characters of the open piece of a full line (as the BBS's body lines take it).
std::size_t open_piece_length(const std::u32string& text) {
    std::size_t word = 0;
    for (auto c = text.rbegin(); c != text.rend() && *c != U' ' && *c != U'\t'; ++c) ++word;
    // A word filling all 79 characters gives 19, so the line breaks after 60; a trailing blank
    // gives 0.
    return word % kLongestPiece;
}

// One display line from `at` on, as read_body_line makes it of bytes. Returns kBodyEnd when
// the body has no more lines.
int next_line(const std::u32string& body, std::size_t& at, LineKind& carried_kind,
              std::u32string& text, LineKind& kind, std::vector<std::size_t>& from) {
    if (at >= body.size()) return kBodyEnd;
    if (starts_with(body, at, kAreaTag)) {
        // Stops in front of a NUL, so the loop below still sees it and ends the body.
        while (at < body.size() && body[at] != kNul) {
            const char32_t c = body[at++];
            if (c == kCr || c == kSoftCr) break;
        }
    }
    kind = carried_kind;
    text.clear();
    from.clear();
    carried_kind = kLineText;
    while (at < body.size()) {
        const char32_t c = body[at];
        if (text.empty() && starts_with(body, at, kSeenBy)) kind |= kLineSeenBy;
        if (is_text(c)) {
            // Tested before the character is added, so 79 characters followed by CR stay one line.
            if (text.size() >= kBodyLineWidth) {
                // Full: the line ends in front of its open piece.
                carried_kind = kind;
                // A piece is under 60 characters and the line holds 79, so some text always stays
                // and the position moves forward.
                const std::size_t piece = open_piece_length(text);
                if (piece == 0) {
                    if (c == kSpace) ++at;
                } else {
                    const std::size_t first = text.size() - piece;
                    // Dropped controls make text shorter than the body it came from, so the way
                    // back goes through the recorded index.
                    at = from[first];
                    text.resize(first);
                }
                return kBodyLine;
            }
            from.push_back(at);
            text.push_back(c);
            ++at;
            continue;
        }
        ++at;
        if (c == kCr) return kBodyLine;
        if (c == kNul) {
            // Makes the next call return kBodyEnd, whatever follows the NUL.
            at = body.size();
            return kBodyLine;
        }
        if (c == kKludgeMark && text.empty()) kind |= kLineKludge;
    }
    return kBodyLine;
}

}  // namespace

std::vector<BodyLine> utf8_body_lines(std::string_view body) {
    const std::size_t nul = body.find('\0');
    // The NUL is kept because it yields a last line, empty when it comes right after a CR.
    if (nul != std::string_view::npos) body = body.substr(0, nul + 1);
    MessageDecoder decoder(charset_named(chrs_identifier(body)));
    std::u32string characters;
    characters.reserve(body.size());
    decoder.decode(body, characters);

    std::vector<BodyLine> lines;
    std::size_t at = 0;
    LineKind carried_kind = kLineText;
    std::u32string text;
    std::vector<std::size_t> from;
    BodyLine line;
    while (next_line(characters, at, carried_kind, text, line.kind, from) == kBodyLine) {
        line.text = utf8_of(text);
        lines.push_back(line);
    }
    return lines;
}

std::string read_whole_body(MessageStream& message) {
    std::string body;
    std::array<char, 4096> piece;
    for (;;) {
        const long got = message.read(piece.data(), piece.size());
        if (got <= 0) break;
        const std::string_view bytes(piece.data(), static_cast<std::size_t>(got));
        const std::size_t nul = bytes.find('\0');
        body.append(bytes.substr(0, nul == std::string_view::npos ? bytes.size() : nul + 1));
        // A read shorter than the buffer is taken as the end of the body.
        if (nul != std::string_view::npos || static_cast<std::size_t>(got) < piece.size()) break;
    }
    return body;
}

void write_utf8_body_lines(std::string_view body, BundleWriter& bundle) {
    // An exact match, so a line with either mark is left out, including its wrapped continuations.
    for (const BodyLine& line : utf8_body_lines(body))
        if (line.kind == kLineText) bundle.write_line(line.text);
}

void write_utf8_body_lines(MessageStream& message, BundleWriter& bundle) {
    write_utf8_body_lines(read_whole_body(message), bundle);
}

}  // namespace kz::door
