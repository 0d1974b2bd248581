// Creating many new files in one directory: with open_file, which looks for each new name in
// any letter case (a listing of the directory per name), and through a directory listed once
// (open_new_file_in), as the sample maker and the benchmarks create their message bases.
//
// Usage: create_bench [count ...]   (default 1000 and 4000; each in a fresh directory)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/file.h"

namespace {

using Clock = std::chrono::steady_clock;

bool create(int fd) {
    if (fd < 0) return false;
    const bool ok = kz::platform::write_file(fd, "x", 1) == 1;
    return kz::platform::close_file(fd) == 0 && ok;
}

// Seconds to create `count` files named 1.MSG ... in `dir`, listed once or not.
double time_creates(const std::filesystem::path& dir, int count, bool listed_once) {
    std::filesystem::create_directories(dir);
    const std::string base = dir.string() + "/";
    const auto start = Clock::now();
    kz::platform::NewFilesDirectory files;
    if (listed_once && !kz::platform::list_for_new_files(base, files)) std::exit(1);
    for (int n = 1; n <= count; ++n) {
        const std::string name = std::to_string(n) + ".MSG";
        const int fd =
            listed_once ? kz::platform::open_new_file_in(files, name, kz::platform::Access::write,
                                                         kz::platform::Create::truncate)
                        : kz::platform::open_file(base + name, kz::platform::Access::write,
                                                  kz::platform::Create::truncate);
        if (!create(fd)) std::exit(1);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {1000, 4000};
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("kz-create-bench-" + std::to_string(std::random_device{}()));
    std::printf("%8s %16s %16s\n", "files", "open_file (s)", "listed once (s)");
    for (const int count : counts) {
        if (count < 1) return 255;
        const double each = time_creates(dir / ("each" + std::to_string(count)), count, false);
        const double once = time_creates(dir / ("once" + std::to_string(count)), count, true);
        std::printf("%8d %16.3f %16.3f\n", count, each, once);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
