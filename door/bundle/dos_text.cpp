/*
 * Bytes pass through three layers: raw_byte refills a block and detects the end, text_byte folds
 * CR LF with one byte of lookahead, and next cuts pieces.
 */
#include "door/bundle/dos_text.h"

#include "platform/file.h"

namespace kz::door {

namespace {

constexpr int kCr = 0x0D;
constexpr int kLf = 0x0A;
constexpr int kCtrlZ = 0x1A;

}  // namespace

int DosTextLines::next(std::string& piece) {
    piece.clear();
    std::size_t taken = 0;
    while (taken < kLineBuffer - 1) {
        const int byte = text_byte();
        if (byte < 0) break;
        ++taken;
        if (byte == kLf) break;
        piece.push_back(static_cast<char>(byte));
    }
    // The LF is counted in taken, so an empty line still returns 1 with an empty piece.
    return taken > 0 ? 1 : 0;
}

int DosTextLines::text_byte() {
    int byte = held_;
    held_ = -1;
    if (byte < 0) byte = raw_byte();
    if (byte != kCr) return byte;
    const int after = raw_byte();
    if (after == kLf) return kLf;
    // A held CR is tested again on the next call: CR CR LF gives CR, then LF.
    held_ = after;
    return kCr;
}

int DosTextLines::raw_byte() {
    if (ended_) return -1;
    if (at_ == have_) {
        const long got = platform::read_file(fd_, bytes_.data(), bytes_.size());
        if (got <= 0) {
            ended_ = true;
            return -1;
        }
        have_ = static_cast<std::size_t>(got);
        at_ = 0;
    }
    const int byte = static_cast<unsigned char>(bytes_[at_++]);
    if (byte == kCtrlZ) {
        ended_ = true;
        return -1;
    }
    return byte;
}

}  // namespace kz::door
