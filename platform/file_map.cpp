#include "platform/file_map.h"

#include <signal.h>
#include <sys/mman.h>

#include <atomic>
#include <csetjmp>
#include <cstring>

#include "platform/fault_point.h"

namespace kz::platform {

namespace {

// The copy that is running, for the SIGBUS handler: a fault inside [from, until) jumps back
// to the copy, which then fails. Any other SIGBUS is not ours and gets the action that was
// there before.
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
    // Not a read of a view: the fault happens again on return, under the earlier action.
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

// Copies n bytes; false when a page of the source could not be read. Nothing with a destructor
// lives in this frame: the jump back skips only the copy.
bool guarded_copy(void* to, const std::uint8_t* from, std::size_t n) {
    sigjmp_buf back;
    if (sigsetjmp(back, 0) != 0) {
        running = RunningCopy{};
        return false;
    }
    running = RunningCopy{&back, from, from + n};
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(to, from, n);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    running = RunningCopy{};
    return true;
}

}  // namespace

bool map_file(int fd, std::size_t size, FileMap& map) {
    map = FileMap{};
    if (size == 0) return false;
    install_bus_handler();
    if (!bus_handler_installed) return false;  // without it a shortened file would be fatal
    void* view = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) return false;
    map.bytes = static_cast<const std::uint8_t*>(view);
    map.size = size;
    return true;
}

void unmap_file(FileMap& map) {
    if (map.bytes != nullptr) ::munmap(const_cast<std::uint8_t*>(map.bytes), map.size);
    map = FileMap{};
}

long read_mapped_at(int fd, const FileMap& map, std::int64_t position, void* buffer,
                    std::size_t n) {
    if (planned_to_fail(kFaultRead, fd)) return -1;
    if (map.bytes == nullptr || position < 0 || static_cast<std::uint64_t>(position) > map.size ||
        n > map.size - static_cast<std::size_t>(position))
        return -1;
    if (!guarded_copy(buffer, map.bytes + position, n)) return -1;
    return static_cast<long>(n);
}

}  // namespace kz::platform
