/*
 * Gathers bytes in the buffer and hands them to the file a full block at a time. The first error
 * stays in failed_, which turns later writes into no-ops until open starts afresh, and close gives
 * the one result for everything since then.
 */
#include "door/bundle/bundle_writer.h"

#include <algorithm>
#include <cstring>

#include "platform/file.h"

namespace kz::door {

BundleWriter::~BundleWriter() {
    if (fd_ >= 0) (void)platform::close_file(fd_);  // a bundle never closed is never sent
}

int BundleWriter::open(std::string_view path) {
    if (fd_ >= 0) (void)platform::close_file(fd_);  // the earlier bundle is abandoned
    failed_ = false;
    used_ = 0;
    fd_ = platform::open_file(path, platform::Access::write, platform::Create::truncate);
    return fd_ >= 0 ? 1 : 0;
}

void BundleWriter::write(std::string_view bytes) {
    if (fd_ < 0) failed_ = true;
    while (!failed_ && !bytes.empty()) {
        const std::size_t piece = std::min(bytes.size(), buffer_.size() - used_);
        std::memcpy(buffer_.data() + used_, bytes.data(), piece);
        used_ += piece;
        bytes.remove_prefix(piece);
        // Flushing at once keeps used_ below the buffer's size, so the next piece is never empty
        // and the loop ends: with 8000 bytes held, 300 more go in as 192, a flush, then 108.
        if (used_ == buffer_.size()) flush_buffer();
    }
}

void BundleWriter::write_line(std::string_view text) {
    write(text);
    write("\r\n");
}

int BundleWriter::close() {
    if (fd_ < 0) return 0;
    flush_buffer();
    if (platform::close_file(fd_) != 0) failed_ = true;
    fd_ = -1;
    return failed_ ? 0 : 1;
}

void BundleWriter::flush_buffer() {
    if (!failed_ && used_ > 0 &&
        platform::write_file(fd_, buffer_.data(), used_) != static_cast<long>(used_))
        failed_ = true;
    used_ = 0;
}

}  // namespace kz::door
