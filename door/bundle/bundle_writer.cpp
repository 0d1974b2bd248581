#include "door/bundle/bundle_writer.h"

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
    if (failed_) return;
    if (used_ + bytes.size() > buffer_.size()) {
        flush_buffer();
        if (failed_) return;
        // A piece as large as the buffer goes straight to the file.
        if (bytes.size() >= buffer_.size()) {
            if (platform::write_file(fd_, bytes.data(), bytes.size()) !=
                static_cast<long>(bytes.size()))
                failed_ = true;
            return;
        }
    }
    std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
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
