#include "platform/file_map.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstring>

#include "platform/fault_point.h"

namespace kz::platform {

namespace {

// The copy that is running, for the SIGBUS handler: a fault inside the view's bytes it copies,
// [from, until), jumps back to the copy, which then fails. Any other SIGBUS is not ours and
// gets the action that was there before.
struct RunningCopy {
    sigjmp_buf* back = nullptr;
    const std::uint8_t* from = nullptr;
    const std::uint8_t* until = nullptr;
};
thread_local RunningCopy running;
struct sigaction earlier_bus_action;
bool bus_handler_installed = false;

void on_bus_error(int sig, siginfo_t* info, void*) {
    const auto* at = static_cast<const std::uint8_t*>(info->si_addr);
    if (running.back != nullptr && at >= running.from && at < running.until)
        siglongjmp(*running.back, 1);
    // Not a copy of a view: the fault happens again on return, under the earlier action.
    ::sigaction(sig, &earlier_bus_action, nullptr);
}

void install_bus_handler() {
    if (bus_handler_installed) return;
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    // SA_NODEFER: the jump out of the handler leaves SIGBUS unblocked without restoring a mask.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGBUS, &action, &earlier_bus_action) == 0) bus_handler_installed = true;
}

// One piece of a copy: n bytes from `from` to `to`.
struct CopyPiece {
    void* to;
    const void* from;
    std::size_t n;
};

// Runs `reader` over the view's bytes [in_view, in_view + view_n); false when a page of them
// could not be reached. Nothing with a destructor lives in this frame: the jump back skips only
// the reader.
bool guarded_read(ViewReader reader, void* context, const std::uint8_t* in_view,
                  std::size_t view_n) {
    sigjmp_buf back;
    if (sigsetjmp(back, 0) != 0) {
        running = RunningCopy{};
        return false;
    }
    running = RunningCopy{&back, in_view, in_view + view_n};
    std::atomic_signal_fence(std::memory_order_seq_cst);
    reader(in_view, view_n, context);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    running = RunningCopy{};
    return true;
}

// Copies both pieces (the second may be empty) with the view's part of them [in_view,
// in_view + view_n); false when a page of the view could not be reached. One guard for both:
// a block's head and entries are one transfer.
bool guarded_copy(CopyPiece first, CopyPiece second, const std::uint8_t* in_view,
                  std::size_t view_n) {
    CopyPiece pieces[2] = {first, second};
    return guarded_read(
        [](const std::uint8_t*, std::size_t, void* context) {
            for (const CopyPiece& piece : *static_cast<CopyPiece(*)[2]>(context))
                if (piece.n > 0) std::memcpy(piece.to, piece.from, piece.n);
        },
        &pieces, in_view, view_n);
}

}  // namespace

bool map_file(int fd, std::size_t size, bool writable, FileMap& map) {
    map = FileMap{};
    if (size == 0) return false;
    install_bus_handler();
    if (!bus_handler_installed) return false;  // without it a shortened file would be fatal
    const int access = writable ? PROT_READ | PROT_WRITE : PROT_READ;
    void* view = ::mmap(nullptr, size, access, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) return false;
    map.bytes = static_cast<std::uint8_t*>(view);
    map.size = size;
    map.writable = writable;
    return true;
}

void unmap_file(FileMap& map) {
    if (map.bytes != nullptr) ::munmap(map.bytes, map.size);
    map = FileMap{};
}

namespace {

bool inside_view(const FileMap& map, std::int64_t position, std::size_t n) {
    return map.bytes != nullptr && position >= 0 &&
           static_cast<std::uint64_t>(position) <= map.size &&
           n <= map.size - static_cast<std::size_t>(position);
}

// The write call a view's write falls back on when the view cannot take it (the file was
// shortened, or the disk is full): what write_file_at does, without asking the plan again.
long write_by_call(int fd, std::int64_t position, const void* buffer, std::size_t n) {
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t moved = ::pwrite(fd, in + done, n - done,
                                       static_cast<off_t>(position + static_cast<off_t>(done)));
        if (moved < 0 && errno == EINTR) continue;
        if (moved <= 0) return -1;
        done += static_cast<std::size_t>(moved);
    }
    return static_cast<long>(n);
}

}  // namespace

long read_mapped_at(int fd, const FileMap& map, std::int64_t position, void* buffer,
                    std::size_t n) {
    return read_mapped_split(fd, map, position, buffer, n, nullptr, 0);
}

long read_mapped_split(int fd, const FileMap& map, std::int64_t position, void* head,
                       std::size_t head_n, void* rest, std::size_t rest_n) {
    if (planned_to_fail(kFaultRead, fd)) return -1;
    const std::size_t n = head_n + rest_n;
    if (!inside_view(map, position, n)) return -1;
    const std::uint8_t* at = map.bytes + position;
    if (!guarded_copy({head, at, head_n}, {rest, at + head_n, rest_n}, at, n)) return -1;
    return static_cast<long>(n);
}

void prefetch_mapped(const FileMap& map, std::int64_t position, std::size_t n, bool for_writing) {
    if (!inside_view(map, position, n)) return;
    constexpr std::size_t kLine = 64;  // the processor's cache line
    // A prefetch is a hint: it raises no fault, not even for a page past the file's end.
    const std::uint8_t* at = map.bytes + position;
    for (std::size_t done = 0; done < n; done += kLine) {
        if (for_writing) {
            __builtin_prefetch(at + done, 1);
        } else {
            __builtin_prefetch(at + done, 0);
        }
    }
}

long read_mapped_with(int fd, const FileMap& map, std::int64_t position, std::size_t n,
                      ViewReader reader, void* context) {
    if (planned_to_fail(kFaultRead, fd)) return -1;
    if (!inside_view(map, position, n)) return -1;
    if (!guarded_read(reader, context, map.bytes + position, n)) return -1;
    return static_cast<long>(n);
}

long write_mapped_at(int fd, const FileMap& map, std::int64_t position, const void* buffer,
                     std::size_t n) {
    if (planned_to_fail(kFaultWrite, fd)) return -1;
    if (!map.writable || !inside_view(map, position, n)) return -1;
    std::uint8_t* at = map.bytes + position;
    // A write call makes a shortened file long enough again, or reports the full disk.
    if (!guarded_copy({at, buffer, n}, {nullptr, nullptr, 0}, at, n))
        return write_by_call(fd, position, buffer, n);
    return static_cast<long>(n);
}

long write_mapped_split(int fd, const FileMap& map, std::int64_t position, const void* head,
                        std::size_t head_n, const void* rest, std::size_t rest_n) {
    if (planned_to_fail(kFaultWrite, fd)) return -1;
    const std::size_t n = head_n + rest_n;
    if (!map.writable || !inside_view(map, position, n)) return -1;
    std::uint8_t* at = map.bytes + position;
    if (guarded_copy({at, head, head_n}, {at + head_n, rest, rest_n}, at, n))
        return static_cast<long>(n);
    // As write_mapped_at: the pieces go by a write call each, the head first.
    if (write_by_call(fd, position, head, head_n) < 0) return -1;
    if (rest_n > 0 &&
        write_by_call(fd, position + static_cast<std::int64_t>(head_n), rest, rest_n) < 0)
        return -1;
    return static_cast<long>(n);
}

}  // namespace kz::platform
