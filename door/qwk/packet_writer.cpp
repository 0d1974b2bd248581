/*
 * Writes a QWK packet in three stages. open starts MESSAGES.DAT and HEADERS.DAT, add_message
 * appends to them and remembers each header's block in entries_, and finish closes them and
 * derives the index and control files from what was remembered. next_block_ has to move in step
 * with the bytes written, because the index files and the HEADERS.DAT offsets are both computed
 * from block numbers. open resets these counts, so it must come first.
 */
#include "door/qwk/packet_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>

#include "door/qwk/mbf_single.h"
#include "door/text/utf8_text.h"
#include "platform/file.h"

namespace kz::door {

namespace {

constexpr std::size_t kStatusAt = 0;
constexpr std::size_t kNumberAt = 1;
constexpr std::size_t kNumberWidth = 7;
constexpr std::size_t kDateAt = 8;
constexpr std::size_t kDateWidth = 8;
constexpr std::size_t kTimeAt = 16;
constexpr std::size_t kTimeWidth = 5;
constexpr std::size_t kToAt = 21;
constexpr std::size_t kFromAt = 46;
constexpr std::size_t kSubjectAt = 71;
constexpr std::size_t kPasswordAt = 96;
constexpr std::size_t kReferenceAt = 108;
constexpr std::size_t kReferenceWidth = 8;
constexpr std::size_t kBlocksAt = 116;
constexpr std::size_t kBlocksWidth = 6;
constexpr std::size_t kActiveAt = 122;
constexpr std::size_t kConferenceAt = 123;
constexpr std::size_t kLogicalAt = 125;
constexpr std::size_t kNetTagAt = 127;
// Ties the offsets from the subject to the block count together and checks that the net tag is the
// block's last byte, so that a moved field breaks the build.
static_assert(kPasswordAt == kSubjectAt + kQwkNameWidth && kReferenceAt == kPasswordAt + 12 &&
              kBlocksAt == kReferenceAt + kReferenceWidth &&
              kActiveAt == kBlocksAt + kBlocksWidth && kNetTagAt + 1 == kQwkBlock);

// The first bytes of `text` that fit `width` without cutting a UTF-8 character (in a UTF-8
// packet) or at most `width` bytes (in code page 437).
std::string_view fitted(std::string_view text, std::size_t width, bool utf8) {
    if (text.size() <= width) return text;
    std::string_view head = text.substr(0, width);
    // The cut may fall inside a character; the bytes of it that remain at the end go too, so the
    // result can be shorter than `width`.
    if (utf8) head.remove_suffix(unfinished_utf8_tail(head));
    return head;
}

// Puts `text` at `at` in `header`, at most `width` bytes; the rest of the field stays blank.
void put_field(std::string& header, std::size_t at, std::size_t width, std::string_view text) {
    // Replaces exactly as many bytes as it puts in, so the header keeps its length and the later
    // offsets stay right.
    const std::size_t size = std::min(width, text.size());
    header.replace(at, size, text.substr(0, size));
}

void put_number(std::string& header, std::size_t at, std::size_t width, long long value) {
    // Room for a 64-bit number with its sign, at most 20 characters, so the conversion cannot run
    // out of space.
    std::array<char, 24> digits{};
    const char* const end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    put_field(header, at, width, std::string_view(digits.data(), end));
}

void put_word(std::string& header, std::size_t at, int value) {
    // Keeps the low 16 bits, low byte first: 300 (0x012C) is stored as 2C 01.
    const auto word = static_cast<std::uint16_t>(value);
    header[at] = static_cast<char>(word & 0xFFU);
    header[at + 1] = static_cast<char>(word >> 8);
}

bool is_long(std::string_view field) {
    // Counted in bytes, in UTF-8 too; a field of exactly 25 still fits the header and is not long.
    return field.size() > kQwkNameWidth;
}

void append_hex(std::string& out, std::uint64_t value) {
    std::array<char, 20> digits{};
    char* const end = std::to_chars(digits.data(), digits.data() + digits.size(), value, 16).ptr;
    out.append(digits.data(), end);
}

}  // namespace

std::string qwk_producer_text() {
    return "Produced by KZ " KZ_VERSION " - Kazoodle for Maximus CBCS";
}

std::string ndx_file_name(int number) {
    std::string name = std::to_string(number);
    if (name.size() < 3) name.insert(0, 3 - name.size(), '0');
    return name + ".NDX";
}

int QwkPacketWriter::open(std::string_view directory, bool utf8) {
    directory_ = directory;
    utf8_ = utf8;
    // Block 1 is the producer's text written below.
    next_block_ = 2;
    message_count_ = 0;
    entries_.clear();
    if (messages_.open(directory_ + kQwkMessagesFile) != 1) return 0;
    if (headers_.open(directory_ + kQwkHeadersFile) != 1) {
        (void)messages_.close();  // nothing of it counts
        return 0;
    }
    std::string first = qwk_producer_text();
    // Pads or cuts the text to exactly one block, so that the first header starts at offset 128.
    first.resize(kQwkBlock, ' ');
    messages_.write(first);
    return 1;
}

void QwkPacketWriter::add_message(const QwkMessage& message, std::string_view text) {
    if (failed()) return;
    // The QWKE lines come first in the text, each field whole.
    std::string& header = header_;
    // One string takes the blank header and, behind it, the lead lines; they go out in a single
    // write.
    header.assign(kQwkBlock, ' ');
    if (is_long(message.to)) ((header += "To: ") += message.to) += kQwkLineEnd;
    if (is_long(message.from)) ((header += "From: ") += message.from) += kQwkLineEnd;
    if (is_long(message.subject)) ((header += "Subject: ") += message.subject) += kQwkLineEnd;
    // The lead lines count as text. Rounding up gives 127 bytes one block, 129 bytes two, and no
    // text none.
    const std::size_t text_size = header.size() - kQwkBlock + text.size();
    const std::size_t text_blocks = (text_size + kQwkBlock - 1) / kQwkBlock;

    header[kStatusAt] = message.is_private ? '+' : ' ';
    put_number(header, kNumberAt, kNumberWidth, message.number);
    put_field(header, kDateAt, kDateWidth, message.date);
    put_field(header, kTimeAt, kTimeWidth, message.time);
    put_field(header, kToAt, kQwkNameWidth, fitted(message.to, kQwkNameWidth, utf8_));
    put_field(header, kFromAt, kQwkNameWidth, fitted(message.from, kQwkNameWidth, utf8_));
    put_field(header, kSubjectAt, kQwkNameWidth, fitted(message.subject, kQwkNameWidth, utf8_));
    if (message.reply_to != 0) put_number(header, kReferenceAt, kReferenceWidth, message.reply_to);
    put_number(header, kBlocksAt, kBlocksWidth, static_cast<long long>(text_blocks) + 1);
    header[kActiveAt] = kQwkActive;
    // Raised before it is stored, since numbers in the packet start at 1.
    ++message_count_;
    put_word(header, kConferenceAt, message.conference);
    put_word(header, kLogicalAt, message_count_);

    const std::uint32_t block = next_block_;
    messages_.write(header);
    messages_.write(text);
    // Between 0 and 127, so it never exceeds kSpaces.
    const std::size_t padding = text_blocks * kQwkBlock - text_size;
    static constexpr std::array<char, kQwkBlock> kSpaces = [] {
        std::array<char, kQwkBlock> spaces{};
        spaces.fill(' ');
        return spaces;
    }();
    messages_.write(std::string_view(kSpaces.data(), padding));
    // The extra block is the header: after one at block 2 with one block of text, the next goes to
    // 4.
    next_block_ += static_cast<std::uint32_t>(text_blocks + 1);
    entries_.push_back(IndexEntry{block, message.conference, message.to_caller});

    // A section only where a reader needs one: a field cut in the header, or the UTF-8 mark.
    if (!utf8_ && !is_long(message.to) && !is_long(message.from) && !is_long(message.subject))
        return;
    std::string& section = section_;
    // Cleared and appended to, not assigned: GCC 12's optimiser takes assigning a literal here
    // for an overlapping copy (a false -Wrestrict in an optimised build).
    section.clear();
    section.push_back('[');
    // Blocks count from 1, offsets from 0: block 2 gives 80 and block 4 gives 180. The product is
    // taken in 64 bits because a 32-bit one could overflow.
    append_hex(section, std::uint64_t{block - 1} * kQwkBlock);
    section += "]\r\n";
    if (utf8_) section += "Utf8: true\r\n";
    section += "Subject: ";
    section += message.subject;
    section += "\r\nFrom: ";
    section += message.from;
    section += "\r\nTo: ";
    section += message.to;
    section += "\r\n\r\n";
    headers_.write(section);
}

int QwkPacketWriter::write_file(std::string_view name, std::string_view bytes) const {
    BundleWriter file;
    if (file.open(directory_ + std::string(name)) != 1) return 0;
    file.write(bytes);
    return file.close();
}

int QwkPacketWriter::write_index(std::string_view name, bool personal, int conference) const {
    std::string bytes;
    for (const IndexEntry& entry : entries_) {
        // `conference` is ignored for the personal index.
        if (personal ? !entry.to_caller : entry.conference != conference) continue;
        // Block 4 in conference 300 becomes 00 00 00 83 2C.
        const std::array<std::uint8_t, 4> value = mbf_single(entry.block);
        bytes.append(reinterpret_cast<const char*>(value.data()), value.size());
        bytes += static_cast<char>(entry.conference & 0xFF);
    }
    return write_file(name, bytes);
}

int QwkPacketWriter::finish(const QwkBoard& board, const std::vector<QwkConference>& conferences,
                            std::string_view caller_name, std::string_view made_at,
                            std::string_view welcome_path) {
    // `&=` evaluates its right side even after a failure, so the remaining files are still
    // attempted and one 0 keeps the result 0.
    int whole = messages_.close();
    whole &= headers_.close();

    // The map gives each conference once and in ascending order, however its messages were
    // interleaved; a conference without messages gets no index file.
    std::map<int, bool> with_messages;
    bool any_personal = false;
    for (const IndexEntry& entry : entries_) {
        with_messages[entry.conference] = true;
        any_personal = any_personal || entry.to_caller;
    }
    for (const auto& [number, any] : with_messages)
        whole &= write_index(ndx_file_name(number), false, number);
    if (any_personal) whole &= write_index(kQwkPersonalFile, true, 0);

    bool welcome = false;
    if (!welcome_path.empty()) {
        const int fd =
            platform::open_file(welcome_path, platform::Access::read, platform::Create::never);
        // A welcome file that cannot be opened is not a failure: the packet goes without it and
        // its line in CONTROL.DAT stays empty.
        if (fd >= 0) {
            std::string text;
            std::array<char, 4096> piece{};
            for (;;) {
                const long got = platform::read_file(fd, piece.data(), piece.size());
                if (got <= 0) break;
                text.append(piece.data(), static_cast<std::size_t>(got));
            }
            (void)platform::close_file(fd);  // read only
            whole &= write_file(kQwkWelcomeFile, text);
            welcome = true;
        }
    }

    std::string control;
    // The lines carry no labels, so readers go by position: their order and the empty ones matter.
    const auto line = [&control](std::string_view text) {
        control += text;
        control += "\r\n";
    };
    line(board.bbs_name);
    line(board.place);
    line(board.phone);
    line(board.sysop + ",Sysop");
    line("0," + board.bbsid);
    line(made_at);
    line(caller_name);
    line("");
    line("0");
    line(std::to_string(message_count_));
    // Cast before subtracting, so that an empty list gives -1 and not a huge unsigned number.
    line(std::to_string(static_cast<int>(conferences.size()) - 1));
    for (const QwkConference& conference : conferences) {
        line(std::to_string(conference.number));
        line(conference.name);
    }
    line(welcome ? kQwkWelcomeFile : "");
    line("");
    line("");
    whole &= write_file(kQwkControlFile, control);

    const std::string door_id = "DOOR = KZ\r\nVERSION = " KZ_VERSION "\r\nSYSTEM = KZ " KZ_VERSION
                                "\r\nCONTROLNAME = KZ\r\nMIXEDCASE = YES\r\nFIDOTAG = YES\r\n";
    whole &= write_file(kQwkDoorIdFile, door_id);
    whole &= write_file(kQwkToReaderFile, "");
    return whole;
}

}  // namespace kz::door
