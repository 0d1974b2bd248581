// Views of a file's bytes, shared with the system's page cache, so that a small read or write
// costs a copy and no system call. A view sees every later write to the file, by this process
// or another, and a write through it is at once what every other reader of the file sees (the
// same cached pages); it reaches the disk as a write call's bytes do, and a flush of the file
// (sync_file) flushes it too.
//
// A view may reach past the file's end: bytes there must not be touched, and a view never makes
// a file longer. The calls below touch only what their caller asks for, and the caller asks only
// for bytes it knows the file holds. When another program shortens the file meanwhile, a page
// of the view past the new end can no longer be reached, where a plain memory access would end
// the program with SIGBUS: a read then fails as a read call would (-1), and a write is made
// with a write call instead, which gives the file its length back or reports the full disk, as
// a write call does. Bytes past the new end inside the file's last page read as zeros, as the
// system gives them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kz::platform {

struct FileMap {
    std::uint8_t* bytes = nullptr;  // the first byte of the file; nullptr when not mapped
    std::size_t size = 0;           // bytes the view spans, past the file's end perhaps
    bool writable = false;
};

// Maps the first `size` bytes of `fd` for reading (`fd` open for reading) or for reading and
// writing (`fd` open for both). True with `map` set; false with `map` empty when the system
// refuses (the caller reads and writes with read_file_at and write_file_at instead). Any
// earlier view in `map` must have been given up first.
bool map_file(int fd, std::size_t size, bool writable, FileMap& map);

// Gives the view up; `map` is empty afterwards. An empty one is left alone.
void unmap_file(FileMap& map);

// Copies `n` bytes at `position` of the view into `buffer`: n, or -1 when the bytes cannot be
// read (the file was shortened under the view) or when a test's fault plan makes the read of
// `fd` fail; the plan is asked exactly as read_file_at asks it, once per call, so a mapped read
// is a read like any other. -1 too for bytes outside the view.
// REQUIRES: `map` is a view of `fd`.
long read_mapped_at(int fd, const FileMap& map, std::int64_t position, void* buffer, std::size_t n);

// read_mapped_at into two buffers: the first `head_n` bytes at `position` into `head`, the
// `rest_n` bytes after them into `rest` (a record whose parts are decoded to different places).
// One read: head_n + rest_n, or -1; the plan is asked once.
long read_mapped_split(int fd, const FileMap& map, std::int64_t position, void* head,
                       std::size_t head_n, void* rest, std::size_t rest_n);

// What read_mapped_with runs over bytes of a view: it reads the `n` bytes at `bytes` once,
// writing what it makes of them to its own memory (through `context`). It must not keep the
// pointer, and nothing it does may need undoing: a fault in the bytes ends it by a jump.
using ViewReader = void (*)(const std::uint8_t* bytes, std::size_t n, void* context);

// read_mapped_at with `reader` in place of the copy, for a record that is decoded as it is
// read: reader(bytes, n, context) runs over the `n` bytes at `position` of the view, under the
// same guard. n, or -1 as read_mapped_at (the plan is asked once; `reader` may have run in part).
long read_mapped_with(int fd, const FileMap& map, std::int64_t position, std::size_t n,
                      ViewReader reader, void* context);

// Asks the processor to start bringing the `n` bytes at `position` of the view into its cache,
// to be read (or, `for_writing`, written) by a copy soon after, so that the copy waits less for
// memory. Reads and changes nothing, and cannot fault: bytes outside the view are left alone,
// and bytes past the file's end are simply not brought in.
void prefetch_mapped(const FileMap& map, std::int64_t position, std::size_t n, bool for_writing);

// Copies `n` bytes from `buffer` into the view at `position`, as write_file_at would write them
// to `fd`: n, or -1 for a planned failure, for bytes outside the view or a view that is not
// writable, and when the write call made in the view's place fails. The plan is asked as
// write_file_at asks it, once.
// REQUIRES: `map` is a view of `fd`; the bytes lie inside the file.
long write_mapped_at(int fd, const FileMap& map, std::int64_t position, const void* buffer,
                     std::size_t n);

// write_mapped_at from two buffers: `head_n` bytes from `head` at `position`, the `rest_n` bytes
// of `rest` right after them (a record encoded from different places). One write: head_n +
// rest_n, or -1; the plan is asked once.
long write_mapped_split(int fd, const FileMap& map, std::int64_t position, const void* head,
                        std::size_t head_n, const void* rest, std::size_t rest_n);

}  // namespace kz::platform
