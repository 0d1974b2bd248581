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

// Copies n bytes from `from` to `to`, one of which is `in_view`, the view's part of the copy;
// false when a page of the view could not be reached. Nothing with a destructor lives in this
// frame: the jump back skips only the copy.
bool guarded_copy(void* to, const void* from, std::size_t n, const std::uint8_t* in_view) {
    sigjmp_buf back;
    if (sigsetjmp(back, 0) != 0) {
        running = RunningCopy{};
        return false;
    }
    running = RunningCopy{&back, in_view, in_view + n};
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(to, from, n);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    running = RunningCopy{};
    return true;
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
    if (!guarded_copy(head, at, head_n, at)) return -1;
    if (rest_n > 0 && !guarded_copy(rest, at + head_n, rest_n, at + head_n)) return -1;
    return static_cast<long>(n);
}

long write_mapped_at(int fd, const FileMap& map, std::int64_t position, const void* buffer,
                     std::size_t n) {
    if (planned_to_fail(kFaultWrite, fd)) return -1;
    if (!map.writable || !inside_view(map, position, n)) return -1;
    std::uint8_t* at = map.bytes + position;
    // A write call makes a shortened file long enough again, or reports the full disk.
    if (!guarded_copy(at, buffer, n, at)) return write_by_call(fd, position, buffer, n);
    return static_cast<long>(n);
}

}  // namespace kz::platform
