#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/fault_point.h"

namespace kz::platform {

namespace {

bool entry_exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The entry of `dir` whose name equals `component` without regard to case; the smallest such
// name when several do, so that the choice does not depend on directory order.
bool find_in_any_case(const std::string& dir, const std::string& component, std::string& found) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) return false;
    bool any = false;
    while (const dirent* e = ::readdir(d)) {
        if (::strcasecmp(e->d_name, component.c_str()) != 0) continue;
        std::string name = e->d_name;
        if (!any || name < found) found = std::move(name);
        any = true;
    }
    ::closedir(d);
    return any;
}

FaultPlan* g_fault_plan = nullptr;

// The name each descriptor was opened by, so that a plan can tell the files apart. Kept by the
// descriptor's number, each place's string reused by the next descriptor of that number, so
// that opening and closing a file allocates nothing once its number has been used (an export
// opens thousands); the rare descriptors past the table are kept in a map.
struct OpenName {
    bool open = false;
    std::string name;
};
constexpr int kNamesInTable = 1024;
std::vector<OpenName> g_open_names;  // by descriptor, below kNamesInTable
std::unordered_map<int, std::string> g_far_open_names;

void remember_open_name(int fd, std::string_view name) {
    if (fd >= kNamesInTable) {
        g_far_open_names[fd] = std::string(name);
        return;
    }
    const auto at = static_cast<std::size_t>(fd);
    if (at >= g_open_names.size()) g_open_names.resize(at + 1);
    g_open_names[at].open = true;
    g_open_names[at].name.assign(name);
}

void forget_open_name(int fd) {
    if (fd >= kNamesInTable) {
        g_far_open_names.erase(fd);
    } else if (fd >= 0 && static_cast<std::size_t>(fd) < g_open_names.size()) {
        g_open_names[static_cast<std::size_t>(fd)].open = false;
    }
}

// The name `fd` was opened by; empty when it was not opened by name.
std::string_view open_name(int fd) {
    if (fd >= kNamesInTable) {
        const auto known = g_far_open_names.find(fd);
        return known == g_far_open_names.end() ? std::string_view{} : known->second;
    }
    if (fd < 0 || static_cast<std::size_t>(fd) >= g_open_names.size()) return {};
    const OpenName& known = g_open_names[static_cast<std::size_t>(fd)];
    return known.open ? std::string_view(known.name) : std::string_view{};
}

// True when the installed plan makes this call fail; errno then holds its error.
bool made_to_fail(FaultPoint point, std::string_view name) {
    if (g_fault_plan == nullptr) return false;
    const int error = g_fault_plan->fault(point, name);
    if (error == 0) return false;
    errno = error;
    return true;
}

bool made_to_fail(FaultPoint point, int fd) {
    if (g_fault_plan == nullptr) return false;
    return made_to_fail(point, open_name(fd));
}

// Makes an empty directory name (a name with no directory part) the current directory. The dot
// is appended, not assigned: GCC 12's optimiser takes assigning a literal to a string it cannot
// see is empty for an overlapping copy (a false -Wrestrict in an optimised build).
void empty_as_here(std::string& dir) {
    if (dir.empty()) dir.push_back('.');
}

// `name` with '/' for each '\\', into `mapped` (whose storage a caller may keep for the next).
void map_slashes(std::string_view name, std::string& mapped) {
    mapped.assign(name);
    for (char& c : mapped)
        if (c == '\\') c = '/';
}

std::string with_slashes(std::string_view name) {
    std::string mapped;
    map_slashes(name, mapped);
    return mapped;
}

int open_flags(Access access, Create create) {
    int flags = O_CLOEXEC;
    switch (access) {
        case Access::read:
            flags |= O_RDONLY;
            break;
        case Access::write:
            flags |= O_WRONLY;
            break;
        case Access::read_write:
            flags |= O_RDWR;
            break;
        case Access::append:
            flags |= O_WRONLY | O_APPEND;
            break;
    }
    switch (create) {
        case Create::never:
            break;
        case Create::if_missing:
            flags |= O_CREAT;
            break;
        case Create::truncate:
            flags |= O_CREAT | O_TRUNC;
            break;
        case Create::exclusive:
            flags |= O_CREAT | O_EXCL;
            break;
    }
    return flags;
}

}  // namespace

std::string absolute_host_path(std::string_view name) {
    std::string path = host_path(name);
    if (!path.empty() && path[0] == '/') return path;
    std::string directory(PATH_MAX, '\0');
    if (::getcwd(directory.data(), directory.size()) == nullptr) return path;  // as it is, then
    directory.resize(std::strlen(directory.c_str()));
    if (directory.empty() || directory.back() != '/') directory += '/';
    if (path.rfind("./", 0) == 0) path.erase(0, 2);
    return directory + path;
}

std::string host_path(std::string_view name) {
    std::string mapped = with_slashes(name);
    // A name that exists as written needs no search: one look instead of one per component.
    if (entry_exists(mapped)) return mapped;

    std::string result;
    std::size_t at = 0;
    if (!mapped.empty() && mapped[0] == '/') {
        result = "/";
        at = 1;
    }
    while (at <= mapped.size()) {
        std::size_t end = mapped.find('/', at);
        if (end == std::string::npos) end = mapped.size();
        std::string component = mapped.substr(at, end - at);
        const bool last = end == mapped.size();
        if (!component.empty()) {
            std::string candidate = result + component;
            std::string found;
            if (component != "." && component != ".." && !entry_exists(candidate) &&
                find_in_any_case(result, component, found)) {
                candidate = result + found;
            }
            result = std::move(candidate);
        }
        if (last) break;
        if (!result.empty() && result.back() != '/') result += '/';
        at = end + 1;
    }
    return result;
}

void set_fault_plan(FaultPlan* plan) {
    g_fault_plan = plan;
}

bool planned_to_fail(FaultPoint point, int fd) {
    return made_to_fail(point, fd);
}

namespace {

int open_path(const std::string& path, int flags) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int open_result(int fd, std::string_view name) {
    if (fd >= 0) {
        remember_open_name(fd, name);
        return fd;
    }
    if (errno == ENOENT || errno == ENOTDIR) return kFileMissing;
    if (errno == EEXIST) return kFileExists;
    return kFileFailed;
}

}  // namespace

int open_file(std::string_view name, Access access, Create create) {
    if (made_to_fail(kFaultOpen, name)) return open_result(-1, name);
    const int flags = open_flags(access, create);
    if (create == Create::exclusive) {
        // The test and the creation are one step, so the name must be resolved first: a file
        // of the same name in other letter case counts as existing.
        return open_result(open_path(host_path(name), flags), name);
    }
    // A name that exists as written is opened at once; only a name missing as written is
    // looked for in any letter case (and, when that finds nothing either, created as written).
    // Opened without O_CREAT first, so that this first try never creates a file beside an
    // existing one of other case.
    // Kept from call to call: no allocation for the name of each file opened.
    thread_local std::string as_written;
    map_slashes(name, as_written);
    const int fd = open_path(as_written, flags & ~O_CREAT);
    if (fd >= 0 || errno != ENOENT) return open_result(fd, name);
    const std::string path = host_path(as_written);
    if (create == Create::never && path == as_written) {
        errno = ENOENT;
        return kFileMissing;
    }
    return open_result(open_path(path, flags), name);
}

namespace {

std::string folded(std::string_view name) {
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// Keeps `name` for its folded form when it is the first or the smallest, as find_in_any_case
// chooses.
void remember_name(NewFilesDirectory& files, std::string name) {
    files.names.insert(name);
    auto [at, added] = files.by_lower_case.try_emplace(folded(name), name);
    if (!added && name < at->second) at->second = std::move(name);
}

}  // namespace

bool list_for_new_files(std::string_view name, NewFilesDirectory& files) {
    files = NewFilesDirectory{};
    std::string dir = host_path(name);
    empty_as_here(dir);
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return false;
    while (const dirent* e = ::readdir(d)) remember_name(files, e->d_name);
    ::closedir(d);
    if (dir.back() != '/') dir += '/';
    files.directory = std::move(dir);
    return true;
}

int open_new_file_in(NewFilesDirectory& files, std::string_view file_name, Access access,
                     Create create) {
    const std::string name = files.directory + std::string(file_name);
    if (made_to_fail(kFaultOpen, name)) return open_result(-1, name);
    std::string path = name;
    bool is_new = false;
    if (files.names.count(std::string(file_name)) == 0) {
        const auto known = files.by_lower_case.find(folded(file_name));
        is_new = known == files.by_lower_case.end();
        if (!is_new) path = files.directory + known->second;
    }
    const int fd = open_result(open_path(path, open_flags(access, create)), name);
    if (fd >= 0 && is_new) remember_name(files, std::string(file_name));
    return fd;
}

namespace {

// Repeats `step(done)` (one system call moving bytes from offset `done` on) until `n` bytes
// have moved. Reads stop short at the end of the file; a write that moves nothing is a failure.
template <typename Step>
long transfer_all(std::size_t n, bool is_write, Step step) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t moved = step(done);
        if (moved < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (moved == 0) {
            if (is_write) return -1;
            break;
        }
        done += static_cast<std::size_t>(moved);
    }
    return static_cast<long>(done);
}

}  // namespace

long read_file(int fd, void* buffer, std::size_t n) {
    if (made_to_fail(kFaultRead, fd)) return -1;
    auto* out = static_cast<char*>(buffer);
    return transfer_all(n, false,
                        [&](std::size_t done) { return ::read(fd, out + done, n - done); });
}

long write_file(int fd, const void* buffer, std::size_t n) {
    if (made_to_fail(kFaultWrite, fd)) return -1;
    const auto* in = static_cast<const char*>(buffer);
    return transfer_all(n, true,
                        [&](std::size_t done) { return ::write(fd, in + done, n - done); });
}

long append_to_file(int fd, const void* buffer, std::size_t n) {
    if (made_to_fail(kFaultWrite, fd)) return -1;
    ssize_t written;
    do {
        written = ::write(fd, buffer, n);
    } while (written < 0 && errno == EINTR);
    return written == static_cast<ssize_t>(n) ? static_cast<long>(n) : -1;
}

long read_file_at(int fd, std::int64_t position, void* buffer, std::size_t n) {
    if (position < 0 || made_to_fail(kFaultRead, fd)) return -1;
    auto* out = static_cast<char*>(buffer);
    return transfer_all(n, false, [&](std::size_t done) {
        return ::pread(fd, out + done, n - done,
                       static_cast<off_t>(position + static_cast<std::int64_t>(done)));
    });
}

long write_file_at(int fd, std::int64_t position, const void* buffer, std::size_t n) {
    if (position < 0 || made_to_fail(kFaultWrite, fd)) return -1;
    const auto* in = static_cast<const char*>(buffer);
    return transfer_all(n, true, [&](std::size_t done) {
        return ::pwrite(fd, in + done, n - done,
                        static_cast<off_t>(position + static_cast<std::int64_t>(done)));
    });
}

std::int64_t seek_file(int fd, std::int64_t position) {
    if (position < 0 || made_to_fail(kFaultSeek, fd)) return -1;
    return ::lseek(fd, static_cast<off_t>(position), SEEK_SET);
}

std::int64_t seek_end(int fd) {
    if (made_to_fail(kFaultSeek, fd)) return -1;
    return ::lseek(fd, 0, SEEK_END);
}

std::int64_t file_position(int fd) {
    return ::lseek(fd, 0, SEEK_CUR);
}

std::int64_t file_length(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return -1;
    return st.st_size;
}

int truncate_file(int fd, std::int64_t length) {
    if (length < 0 || made_to_fail(kFaultResize, fd)) return -1;
    return ::ftruncate(fd, static_cast<off_t>(length)) == 0 ? 0 : -1;
}

int sync_file(int fd) {
    if (made_to_fail(kFaultSync, fd)) return -1;
    return ::fsync(fd) == 0 ? 0 : -1;
}

int drop_cached_pages(int fd) {
    return ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0 ? 0 : -1;
}

int close_file(int fd) {
    const bool fails = made_to_fail(kFaultClose, fd);
    const int saved = errno;
    forget_open_name(fd);
    const bool closed = ::close(fd) == 0;
    if (fails) errno = saved;
    return closed && !fails ? 0 : -1;
}

namespace {
// extend_file's result for a failed allocation (a planned one too) with errno set.
int extend_failure() {
    return errno == EOPNOTSUPP || errno == ENOSYS ? kFileUnsupported : -1;
}
}  // namespace

int extend_file(int fd, std::int64_t length) {
    if (length < 0) return -1;
    if (made_to_fail(kFaultResize, fd)) return extend_failure();
    const std::int64_t now = file_length(fd);
    if (now < 0) return -1;
    if (now >= length) return 0;
    // Allocating a range never shrinks the file and never touches bytes that are there, even
    // bytes another process writes meanwhile.
    int result;
    do {
        result = ::fallocate(fd, 0, static_cast<off_t>(now), static_cast<off_t>(length - now));
    } while (result != 0 && errno == EINTR);
    if (result == 0) return 0;
    return extend_failure();
}

int remove_file(std::string_view name) {
    if (made_to_fail(kFaultRemove, name)) return errno == ENOENT ? kFileMissing : kFileFailed;
    if (::unlink(host_path(name).c_str()) == 0) return 0;
    return errno == ENOENT ? kFileMissing : kFileFailed;
}

int make_directory(std::string_view name) {
    const std::string path = host_path(name);
    if (::mkdir(path.c_str(), 0700) == 0) return 0;
    struct stat status {};
    if (errno == EEXIST && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return 0;
    return -1;
}

int remove_directory(std::string_view name) {
    if (::rmdir(host_path(name).c_str()) == 0) return 0;
    return errno == ENOENT ? kFileMissing : kFileFailed;
}

int make_fresh_directory(std::string_view name) {
    if (::mkdir(host_path(name).c_str(), 0700) == 0) return 0;
    return errno == EEXIST ? kFileExists : kFileFailed;
}

namespace {

int remove_entry(const char* path, const struct stat*, int kind, struct FTW*) {
    const int result = kind == FTW_DP ? ::rmdir(path) : ::unlink(path);
    // What cannot go is found by the look at the end; the walk goes on with the rest.
    (void)result;
    return 0;
}

}  // namespace

int remove_tree(std::string_view name) {
    std::string path = host_path(name);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return errno == ENOENT ? 0 : -1;
    // FTW_PHYS: links are not followed; FTW_MOUNT: no other file system is entered.
    (void)::nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
    return ::lstat(path.c_str(), &status) != 0 && errno == ENOENT ? 0 : -1;
}

int rename_file(std::string_view from, std::string_view to) {
    if (made_to_fail(kFaultRename, from)) return -1;
    return ::rename(host_path(from).c_str(), host_path(to).c_str()) == 0 ? 0 : -1;
}

int link_file(std::string_view from, std::string_view to) {
    if (made_to_fail(kFaultRename, from)) return -1;
    if (::link(host_path(from).c_str(), host_path(to).c_str()) == 0) return 0;
    return errno == EEXIST ? kFileExists : -1;
}

int sync_directory_of(std::string_view name) {
    if (made_to_fail(kFaultSync, name)) return -1;
    std::string dir = program_directory(host_path(name));
    empty_as_here(dir);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    const int result = ::fsync(fd) == 0 ? 0 : -1;
    ::close(fd);
    return result;
}

bool path_exists(std::string_view name) {
    return entry_exists(host_path(name));
}

bool descriptor_is_open(int fd) {
    return fd >= 0 && ::fcntl(fd, F_GETFD) != -1;
}

bool descriptor_is_regular_file(int fd) {
    struct stat status {};
    return fd >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

std::string program_directory(std::string_view argv0) {
    const std::size_t cut = argv0.find_last_of("\\/");
    if (cut == std::string_view::npos) return {};
    return std::string(argv0.substr(0, cut + 1));
}

}  // namespace kz::platform
