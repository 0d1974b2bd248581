#include "bbs/message_stream.h"

#include <algorithm>

#include "platform/file.h"

namespace kz::door {

MessageStream::~MessageStream() {
    close();
}

int MessageStream::open(std::string_view path) {
    close();
    fd_ = platform::open_file(path, platform::Access::read, platform::Create::never);
    return fd_ >= 0 ? 1 : 0;
}

void MessageStream::open_bytes(std::string_view bytes) {
    close();
    held_ = reinterpret_cast<const std::uint8_t*>(bytes.data());
    have_ = bytes.size();
    // The whole content is held: no read or seek inside it asks the system, and a seek past
    // it fails as there is no file behind it.
    file_end_held_ = true;
}

void MessageStream::close() {
    if (fd_ >= 0) (void)platform::close_file(fd_);  // read only: a failed close loses nothing
    fd_ = -1;
    buffer_start_ = 0;
    have_ = 0;
    at_ = 0;
    file_end_held_ = false;
    held_ = buffer_.data();
}

long MessageStream::read(void* buffer, std::size_t n) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < n) {
        if (at_ == have_) {
            if (file_end_held_) break;
            const long got = fill_behind();
            if (got < 0) return -1;
            if (got == 0) break;
        }
        const std::size_t piece = std::min(n - done, have_ - at_);
        std::copy_n(held_ + at_, piece, out + done);
        at_ += piece;
        done += piece;
    }
    return static_cast<long>(done);
}

std::int64_t MessageStream::seek(std::int64_t position) {
    if (position >= buffer_start_ && position <= buffer_start_ + static_cast<std::int64_t>(have_)) {
        at_ = static_cast<std::size_t>(position - buffer_start_);
        return position;
    }
    if (fd_ < 0) return -1;
    const std::int64_t moved = platform::seek_file(fd_, position);
    if (moved < 0) return -1;
    buffer_start_ = moved;
    have_ = 0;
    at_ = 0;
    file_end_held_ = false;
    return moved;
}

std::int64_t MessageStream::seek_end() {
    // With the whole rest of the file in the buffer, its end is where the buffer's bytes end.
    if (file_end_held_) {
        at_ = have_;
        return position();
    }
    const std::int64_t length = platform::seek_end(fd_);
    if (length < 0) return -1;
    buffer_start_ = length;
    have_ = 0;
    at_ = 0;
    file_end_held_ = true;
    return length;
}

std::span<const std::uint8_t> MessageStream::bytes_from(std::int64_t from, std::size_t wanted) {
    if (seek(from) < 0) return {};
    // One fill is enough: it leaves the buffer full, or holding the file's end, or failed.
    if (have_ - at_ < wanted && !file_end_held_) fill_behind();
    return {held_ + at_, have_ - at_};
}

long MessageStream::fill_behind() {
    // The bytes not yet handed out move to the front; the file stands just behind them.
    const std::size_t keep = have_ - at_;
    std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(at_),
              buffer_.begin() + static_cast<std::ptrdiff_t>(have_), buffer_.begin());
    buffer_start_ += static_cast<std::int64_t>(at_);
    at_ = 0;
    have_ = keep;
    const std::size_t room = buffer_.size() - keep;
    if (room == 0) return 0;
    const long got = platform::read_file(fd_, buffer_.data() + keep, room);
    if (got > 0) have_ += static_cast<std::size_t>(got);
    // A short read is the file's end (read_file reads on through short pieces): later reads
    // within the buffer need not ask the system again.
    if (got >= 0 && static_cast<std::size_t>(got) < room) file_end_held_ = true;
    return got;
}

}  // namespace kz::door
