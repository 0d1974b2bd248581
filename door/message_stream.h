// A message file read through a 2048-byte buffer: the body reader asks for a block, gives
// back what it did not use by seeking, and asks again for every display line. Reads and
// seeks that stay inside the buffer cost no call to the system.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kz::door {

class MessageStream {
  public:
    static constexpr std::size_t kBufferSize = 2048;

    MessageStream() = default;
    ~MessageStream();  // closes the file if it is open
    MessageStream(const MessageStream&) = delete;
    MessageStream& operator=(const MessageStream&) = delete;

    // Opens the file `path` for reading, at its start. Returns 1, or 0 when it cannot be
    // opened (nothing is open then).
    int open(std::string_view path);

    // Closes the file; nothing is open afterwards.
    void close();

    // As platform::read_file: the count read into `buffer` (short only at the end of the
    // file), or -1 on an error.
    long read(void* buffer, std::size_t n);

    // The position of the next byte read, from the file's start.
    std::int64_t position() const { return buffer_start_ + static_cast<std::int64_t>(at_); }

    // Moves to `position` from the start; returns it, or -1 when the move failed.
    std::int64_t seek(std::int64_t position);

    // Moves to the end of the file; returns the file's length, or -1.
    std::int64_t seek_end();

  private:
    // Keeps the bytes not yet handed out and reads file bytes behind them until the buffer is
    // full or the file ends; the count read, or -1 on an error.
    long fill_behind();

    int fd_ = -1;
    std::array<std::uint8_t, kBufferSize> buffer_{};
    std::int64_t buffer_start_ = 0;  // file offset of buffer_[0]
    std::size_t have_ = 0;           // bytes of the buffer that hold file bytes
    std::size_t at_ = 0;             // the next byte to hand out
    bool file_end_held_ = false;     // the buffer reaches the end of the file
};

}  // namespace kz::door
