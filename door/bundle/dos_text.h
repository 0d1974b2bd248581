// A DOS text file (the sysop's kz.inc) read line by line as DOS text mode and a 250-byte line
// buffer read it:
//   - CR LF becomes LF before anything is counted; a CR on its own stays a CR;
//   - a Ctrl-Z (0x1A) ends the file; nothing after it is read;
//   - a piece is at most 249 bytes including its LF: a longer line comes in several pieces,
//     and a line of exactly 249 characters is followed by an empty piece (its LF alone);
//   - the LF that ends a piece is not part of it; a last line without one comes whole.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace kz::door {

class DosTextLines {
  public:
    static constexpr std::size_t kLineBuffer = 250;  // a piece holds at most kLineBuffer - 1

    // REQUIRES: `fd` is open for reading at the start of the text, and stays open while this
    // object is used. A read error ends the text like the end of the file.
    explicit DosTextLines(int fd) : fd_(fd) {}

    // Returns 1 with the next piece in `piece` (its LF removed), or 0 when the text has ended.
    int next(std::string& piece);

  private:
    int text_byte();  // after the CR LF rule; -1 at the end
    int raw_byte();   // the file's next byte; -1 at the end

    int fd_;
    std::array<char, 4096> bytes_{};
    std::size_t have_ = 0;
    std::size_t at_ = 0;
    bool ended_ = false;
    int held_ = -1;  // a byte read after a CR that was not an LF
};

}  // namespace kz::door
