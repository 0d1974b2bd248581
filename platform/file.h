// Files as the door and the tools see them.
//
// Names are given as the programs build them: '\' and '/' both separate components. At the
// system boundary every '\' becomes '/', and a component that does not exist under its exact
// name is matched without regard to letter case against the entries of its directory, as on
// the case-insensitive file systems the BBS files come from. A file that is created takes the
// name as written. open_file tries the name as written first and searches in any letter case
// only when that open finds nothing (ENOENT), so opening an existing file costs one call. This
// is the only place that turns errno into the programs' terms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace kz::platform {

// Negative results of open_file. Every failure not named here is kFileFailed.
inline constexpr int kFileFailed = -1;
inline constexpr int kFileMissing = -2;      // the name (or a directory on its way) does not exist
inline constexpr int kFileExists = -3;       // exclusive create of a name that exists
inline constexpr int kFileUnsupported = -4;  // extend_file on a file system that cannot
inline constexpr int kFileNoSpace = -5;      // the file system is full (or the user's quota)

enum class Access {
    read,
    write,
    read_write,
    append,  // write only, every write at the file's end (O_APPEND), even with other writers
};
enum class Create {
    never,       // the file must exist
    if_missing,  // create it empty when it does not exist, keep its bytes otherwise
    truncate,    // create it, or empty it when it exists
    exclusive,   // create it; kFileExists when it exists already (test and create in one step)
};

// The system name for a program-built name: separators mapped, existing components found
// without regard to case. Components that do not exist are kept as written.
std::string host_path(std::string_view name);

// host_path of `name` as a whole path from the root: a relative name is put after the current
// directory, so that a message can say which file was tried wherever the program was started.
std::string absolute_host_path(std::string_view name);

// Opens a file; returns a descriptor >= 0 or one of the negative results above. Files are
// created with read and write permission for everyone the umask allows.
[[nodiscard]] int open_file(std::string_view name, Access access, Create create);

// A directory in which a program creates many files (a sample board, a benchmark's message
// base), listed once: each name is then matched in any letter case against the names listed and
// those created since, as open_file matches it against the directory, without listing the
// directory for every new name. Right as long as no other program adds or removes names there
// meanwhile; the door's own files go through open_file.
struct NewFilesDirectory {
    std::string directory;                  // the system's name of the directory, ending in '/'
    std::unordered_set<std::string> names;  // every name in it
    // Each name's lower-case form, with the name on disk (the smallest of several).
    std::unordered_map<std::string, std::string> by_lower_case;
};

// Lists the directory `name` (found as open_file finds names) into `files`; false when it
// cannot be read.
bool list_for_new_files(std::string_view name, NewFilesDirectory& files);

// open_file of the bare name `file_name` (no separator) inside files.directory: an existing
// name in any letter case is opened, a new one created as written and added to the list.
int open_new_file_in(NewFilesDirectory& files, std::string_view file_name, Access access,
                     Create create);

// Tests make any of the calls below fail through the fault plan (FaultPlan).

// Reads until `n` bytes or the end of the file; returns the count read (short only at the
// end), or -1 on an error.
[[nodiscard]] long read_file(int fd, void* buffer, std::size_t n);

// Writes all `n` bytes; returns n, or -1 when the write failed or stopped short (a full disk).
[[nodiscard]] long write_file(int fd, const void* buffer, std::size_t n);

// One write call for all `n` bytes, for a file opened with Access::append: the system puts
// the bytes of one such write at the end together, so lines that several processes append to
// one file never mix. Returns n, or -1 when the write failed or stopped short.
long append_to_file(int fd, const void* buffer, std::size_t n);

// read_file and write_file at `position` from the start, in one transfer that leaves the
// file's current offset alone. Same results; a negative position is -1.
[[nodiscard]] long read_file_at(int fd, std::int64_t position, void* buffer, std::size_t n);
[[nodiscard]] long write_file_at(int fd, std::int64_t position, const void* buffer, std::size_t n);

// Moves to `position` from the start; returns the new position or -1.
[[nodiscard]] std::int64_t seek_file(int fd, std::int64_t position);

// Moves to the end; returns the new position (the file's length) or -1.
[[nodiscard]] std::int64_t seek_end(int fd);

// The current position from the start, or -1.
[[nodiscard]] std::int64_t file_position(int fd);

// The file's length in bytes, or -1.
[[nodiscard]] std::int64_t file_length(int fd);

// Cuts or extends the file to `length` bytes; 0 on success, -1 on failure.
[[nodiscard]] int truncate_file(int fd, std::int64_t length);

// Makes the file at least `length` bytes long without writing a byte: the new bytes read as
// zeros, the file never shrinks, and no byte that is there (also one that another process
// writes meanwhile) is overwritten. 0 on success; kFileUnsupported where the file system cannot
// do this (the caller may then write the zeros itself); -1 on any other failure.
[[nodiscard]] int extend_file(int fd, std::int64_t length);

// Flushes the file's data to the disk; 0 on success, -1 on failure.
[[nodiscard]] int sync_file(int fd);

// Asks the system to drop the file's pages from its page cache (a benchmark's cold start: the
// next reads come from the disk). Pages not yet written out stay; sync_file first. 0 on
// success, -1 on failure.
[[nodiscard]] int drop_cached_pages(int fd);

// Closes the descriptor; 0 on success, -1 on failure (the descriptor is gone either way).
[[nodiscard]] int close_file(int fd);

// 0 on success, -1 on failure (kFileMissing when the name does not exist).
[[nodiscard]] int remove_file(std::string_view name);

// Renames `from` to `to`, replacing `to` when it exists; 0 on success, -1 on failure.
[[nodiscard]] int rename_file(std::string_view from, std::string_view to);

// Gives the file `from` the second name `to` (a hard link in the same file system), never
// replacing an entry: 0 on success, kFileExists when `to` exists (in any letter case, found as
// host_path finds names), -1 on any other failure. A name of other case that another program
// makes between the lookup and the link is not seen; callers that must not stand beside one
// look again afterwards.
[[nodiscard]] int link_file(std::string_view from, std::string_view to);

// Flushes the directory that holds `name` (so a rename in it survives a power cut).
[[nodiscard]] int sync_directory_of(std::string_view name);

// True when `name` exists (any kind of entry).
bool path_exists(std::string_view name);

// True when `fd` is a descriptor this process holds open (one it inherited, for one).
bool descriptor_is_open(int fd);

// True when the open descriptor `fd` is a regular file (not a terminal, pipe, socket or device):
// a file size limit on a program binds its writes there too.
bool descriptor_is_regular_file(int fd);

// Creates the directory `name` (its parent must exist), open to its owner alone; 0 when it was
// made or is a directory already, -1 otherwise.
[[nodiscard]] int make_directory(std::string_view name);

// Removes the empty directory `name`; 0 on success, -1 on failure (kFileMissing when the name
// does not exist).
[[nodiscard]] int remove_directory(std::string_view name);

// Creates the directory `name`, readable by its owner alone, where nothing has that name:
// 0 on success; kFileExists when the name exists (as anything, a link included), else -1.
[[nodiscard]] int make_fresh_directory(std::string_view name);

// Removes `name` and, when it is a directory, everything in it, depth first. Links are removed
// as links, never followed, so nothing outside the directory is touched whatever was put in it.
// 0 when nothing of it is left (a missing name included), -1 when something stays.
[[nodiscard]] int remove_tree(std::string_view name);

// The directory part of a program's own path as started (argument zero): everything up to
// and including the last '\' or '/', or empty.
std::string program_directory(std::string_view argv0);

}  // namespace kz::platform
