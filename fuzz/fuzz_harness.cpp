#include "fuzz/fuzz_harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "platform/file.h"
#include "platform/program_exit.h"

namespace kz::fuzz {

namespace {

void throw_program_ended(int code) {
    throw ProgramEnded{code};
}

FuzzClock g_clock;

void remove_scratch_directory() {
    std::error_code ignored;
    std::filesystem::remove_all(scratch_directory(), ignored);
}

}  // namespace

void set_up_harness() {
    static bool done = false;
    if (done) return;
    done = true;
    platform::set_exit_hook(throw_program_ended);
    platform::set_clock(&g_clock);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
}

void unexpected_end(int code) {
    // A diagnostic: nowhere to report its own failure.
    (void)std::fprintf(
        stderr, "fuzz: the program ended with exit code %d, which this input must not give\n",
        code);
    std::abort();
}

std::vector<int> open_descriptors() {
    // Read from the process's own descriptor folder without a system header; the listing's own
    // descriptor shows up in it and is gone once the listing ends, so each name is checked
    // again afterwards.
    std::vector<int> listed;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        listed.push_back(std::stoi(entry.path().filename().string()));
    std::vector<int> open;
    for (int fd : listed) {
        std::error_code ignored;
        if (std::filesystem::is_symlink(
                std::filesystem::symlink_status("/proc/self/fd/" + std::to_string(fd), ignored)))
            open.push_back(fd);
    }
    std::sort(open.begin(), open.end());
    return open;
}

void close_descriptors_since(const std::vector<int>& before, bool must_be_none) {
    for (int fd : open_descriptors()) {
        if (std::binary_search(before.begin(), before.end(), fd)) continue;
        if (must_be_none) {
            (void)std::fprintf(stderr, "fuzz: descriptor %d was left open\n", fd);  // as above
            std::abort();
        }
        (void)platform::close_file(fd);  // one the input's run left: only closed
    }
}

const std::string& scratch_directory() {
    // Never destroyed: the exit handler that removes the directory runs after static objects
    // made before it are gone.
    static const std::string& directory = *new std::string([] {
        // A name of its own per process, so that parallel fuzzing jobs never share files.
        std::random_device random;
        std::filesystem::path path =
            std::filesystem::temp_directory_path() /
            ("kz-fuzz-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(path);
        // Without the handler the directory stays; fuzz.sh removes its run's scratch parent.
        if (std::atexit(remove_scratch_directory) != 0)
            (void)std::fputs("fuzz: the scratch directory stays after the run\n", stderr);
        return path.string() + "/";
    }());
    return directory;
}

std::string write_scratch_file(const std::string& name, const std::uint8_t* data,
                               std::size_t size) {
    std::string path = scratch_directory() + name;
    const int fd = platform::open_file(path, platform::Access::write, platform::Create::truncate);
    if (fd < 0) std::abort();
    if (size > 0 && platform::write_file(fd, data, size) != static_cast<long>(size)) std::abort();
    if (platform::close_file(fd) != 0) std::abort();
    return path;
}

}  // namespace kz::fuzz
