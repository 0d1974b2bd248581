// A message file read through a buffer of kBufferSize bytes. Stored messages are small files
// (a few KB), so the first read brings in the whole file, and the header, every display line,
// the body reader's seeks back and the seek to the end after the body's NUL cost no further
// call to the system. A longer file is held one window at a time: a read beyond the window
// slides it on, keeping the bytes not yet handed out, and a seek back beyond its start asks
// the system. The memory is bounded by the buffer whatever the file's length.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kz::door {

class MessageStream {
  public:
    static constexpr std::size_t kBufferSize = 32768;

    MessageStream() = default;
    ~MessageStream();  // closes the file if it is open
    MessageStream(const MessageStream&) = delete;
    MessageStream& operator=(const MessageStream&) = delete;

    // Opens the file `path` for reading, at its start. Returns 1, or 0 when it cannot be
    // opened (nothing is open then).
    [[nodiscard]] int open(std::string_view path);

    // Opens `bytes` as if they were a file's whole content (a message kept elsewhere than in a
    // file of its own). REQUIRES: the bytes outlive the stream's use of them, until close.
    void open_bytes(std::string_view bytes);

    // Closes the file; nothing is open afterwards.
    void close();

    // As platform::read_file: the count read into `buffer` (short only at the end of the
    // file), or -1 on an error before any byte was read.
    [[nodiscard]] long read(void* buffer, std::size_t n);

    // The position of the next byte read, from the file's start.
    std::int64_t position() const { return buffer_start_ + static_cast<std::int64_t>(at_); }

    // Moves to `position` from the start; returns it, or -1 when the move failed.
    [[nodiscard]] std::int64_t seek(std::int64_t position);

    // Moves to the end of the file; returns the file's length, or -1.
    [[nodiscard]] std::int64_t seek_end();

    // Moves to `from` (as seek) and returns the bytes held from there on: at least `wanted`
    // of them (REQUIRES: wanted <= kBufferSize), fewer only when the file ends sooner or a
    // read or the move fails, none at the end. A move inside the buffer and a request the
    // buffer already meets cost no call to the system. The bytes stay valid until the next
    // call that reads or moves.
    std::span<const std::uint8_t> bytes_from(std::int64_t from, std::size_t wanted);

  private:
    // Keeps the bytes not yet handed out at the front and reads file bytes behind them until
    // the buffer is full or the file ends; the count read, or -1 on an error.
    long fill_behind();

    int fd_ = -1;
    // Left unset: only the bytes below have_ are ever read.
    std::array<std::uint8_t, kBufferSize> buffer_;
    // Where the held bytes are: buffer_, or the bytes given to open_bytes.
    const std::uint8_t* held_ = buffer_.data();
    std::int64_t buffer_start_ = 0;  // file offset of buffer_[0]
    std::size_t have_ = 0;           // bytes of the buffer that hold file bytes
    std::size_t at_ = 0;             // the next byte to hand out
    bool file_end_held_ = false;     // the buffer reaches the end of the file
};

}  // namespace kz::door
