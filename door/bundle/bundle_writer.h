// The bundle file as the export pass writes it: bytes go out untranslated through an
// 8192-byte buffer, filled to the full before it is written out (so the file is written in
// whole blocks of 8192, as a fully buffered stream writes it), and every write to the file is
// checked. The first failure is kept, so the pass can write on without testing each piece and
// ask once at the end of a step.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace kz::door {

class BundleWriter {
  public:
    static constexpr std::size_t kBufferSize = 8192;

    BundleWriter() = default;
    // Closes a bundle still open, without a word about its result.
    ~BundleWriter();
    BundleWriter(const BundleWriter&) = delete;
    BundleWriter& operator=(const BundleWriter&) = delete;

    // Creates the file `path` for writing, emptying an old one. Returns 1, or 0 when it cannot
    // be created (nothing is then open).
    [[nodiscard]] int open(std::string_view path);

    // Appends `bytes`. After a failure (or without an open file) nothing more is written.
    void write(std::string_view bytes);

    // Appends `text` and CR LF.
    void write_line(std::string_view text);

    // The most a piece made in place may take (see room).
    static constexpr std::size_t kMostRoom = 512;

    // Room for a piece of at most `size` bytes (REQUIRES: size <= kMostRoom), made in place:
    // at the end of the buffer when it has that much free, else in a scratch area that commit
    // copies from. Bytes put there count only once commit takes them; the room lasts until the
    // next call on the writer.
    std::span<char> room(std::size_t size) {
        in_scratch_ = used_ + size > buffer_.size();
        if (in_scratch_) return {scratch_.data(), size};
        return {buffer_.data() + used_, size};
    }

    // The free end of the buffer, for pieces made in place one after another (never empty:
    // a full buffer is written out at once). Bytes put there count only once commit takes
    // them; the room lasts until the next call on the writer.
    std::span<char> free_room() {
        in_scratch_ = false;
        return {buffer_.data() + used_, buffer_.size() - used_};
    }

    // Appends the first `size` bytes of the room (REQUIRES: size <= the room's size). After a
    // failure (or without an open file) nothing more is written, as for write.
    void commit(std::size_t size) {
        if (in_scratch_) {
            write({scratch_.data(), size});
            return;
        }
        if (fd_ < 0) failed_ = true;
        if (failed_) return;
        used_ += size;
        if (used_ == buffer_.size()) flush_buffer();
    }

    // True once a write to the file has failed or stopped short.
    bool failed() const { return failed_; }

    // Writes out what the buffer holds and closes the file. Returns 1 when every byte reached
    // the file and it closed cleanly, 0 otherwise. Nothing is open afterwards.
    [[nodiscard]] int close();

  private:
    void flush_buffer();

    int fd_ = -1;
    bool failed_ = false;
    bool in_scratch_ = false;  // the last room given is in scratch_
    std::size_t used_ = 0;
    std::array<char, kBufferSize> buffer_{};
    std::array<char, kMostRoom> scratch_{};
};

}  // namespace kz::door
