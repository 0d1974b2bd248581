// Read-only views of a file's bytes, shared with the system's page cache, so that a small read
// costs a copy and no system call. A view sees every later write to the file, by this process
// or another (the writes go to the same cached pages).
//
// A view may reach past the file's end: bytes there must not be touched. The reads below touch
// only what their caller asks for, and the caller asks only for bytes it knows the file holds.
// When another program shortens the file meanwhile, a page of the view past the new end can no
// longer be read; read_mapped_at then fails as a read would (-1), where a plain memory access
// would end the program with SIGBUS. Bytes past the new end inside the file's last page read
// as zeros, as the system gives them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kz::platform {

struct FileMap {
    const std::uint8_t* bytes = nullptr;  // the first byte of the file; nullptr when not mapped
    std::size_t size = 0;                 // bytes the view spans, past the file's end perhaps
};

// Maps the first `size` bytes of `fd` (open for reading) for reading. True with `map` set; false
// with `map` empty when the system refuses (the caller reads with read_file_at instead). Any
// earlier view in `map` must have been given up first.
bool map_file(int fd, std::size_t size, FileMap& map);

// Gives the view up; `map` is empty afterwards. An empty one is left alone.
void unmap_file(FileMap& map);

// Copies `n` bytes at `position` of the view into `buffer`: n, or -1 when the bytes cannot be
// read (the file was shortened under the view) or when a test's fault plan makes the read of
// `fd` fail; the plan is asked exactly as read_file_at asks it, once per call, so a mapped read
// is a read like any other. -1 too for bytes outside the view.
// REQUIRES: `map` is a view of `fd`.
long read_mapped_at(int fd, const FileMap& map, std::int64_t position, void* buffer, std::size_t n);

}  // namespace kz::platform
