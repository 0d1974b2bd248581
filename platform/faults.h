// The one way for tests to make the platform's file calls fail.
//
// Some failures cannot be caused at will, least of all by a test that runs as root: an EIO from
// a dying disk, an ENOSPC in the middle of a record, an open refused after the file was
// checked. A test installs a FaultPlan; every file call of the platform first asks the plan
// whether it is to fail, and when the plan names an error the call fails with it exactly as the
// system call would have (errno set, the operation's failure result returned, nothing done).
// Without a plan (the programs as shipped) nothing is asked.
//
// A plan affects the calling process only. The programs' test builds install one from their
// environment (by the test hooks), so that a process test can fail the Nth call of a
// whole run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kz::platform {

// The calls a plan can fail, as bits so that a plan can name several.
enum FaultPoint : std::uint32_t {
    kFaultOpen = 1u << 0,    // open_file
    kFaultRead = 1u << 1,    // read_file, read_file_at
    kFaultWrite = 1u << 2,   // write_file, write_file_at
    kFaultSeek = 1u << 3,    // seek_file, seek_end
    kFaultRename = 1u << 4,  // rename_file, link_file
    kFaultRemove = 1u << 5,  // remove_file
    kFaultResize = 1u << 6,  // truncate_file, extend_file
    kFaultSync = 1u << 7,    // sync_file, sync_directory_of
    kFaultClose = 1u << 8,   // close_file (the descriptor is closed all the same)
};
inline constexpr std::uint32_t kFaultIo =
    kFaultOpen | kFaultRead | kFaultWrite | kFaultSeek | kFaultRename;

class FaultPlan {
  public:
    virtual ~FaultPlan() = default;
    // Asked before every call at `point`. `name` is the file's name as the program gave it to
    // open_file (or to remove_file, rename_file: the first name); empty when the call works on
    // a descriptor the platform did not open. Returns 0 to let the call go ahead, or the errno
    // value it is to fail with.
    virtual int fault(FaultPoint point, std::string_view name) = 0;
};

// Installs `plan` for every later call; nullptr removes it. The plan must outlive its use.
void set_fault_plan(FaultPlan* plan);

// Fails the Nth call (counted from 1) among the points in `points` with `error`, once; every
// other call goes ahead. With `only_name` set, only calls on files whose last name component
// equals it (in any letter case) are counted. `calls()` tells how many were counted, so that a
// sweep knows when N has passed the end of the run.
class FailNthCall final : public FaultPlan {
  public:
    FailNthCall(std::uint32_t points, long n, int error, std::string only_name = {})
        : points_(points), n_(n), error_(error), only_name_(std::move(only_name)) {}
    int fault(FaultPoint point, std::string_view name) override;
    long calls() const { return calls_; }
    bool fired() const { return fired_; }

  private:
    std::uint32_t points_;
    long n_;
    int error_;
    std::string only_name_;
    long calls_ = 0;
    bool fired_ = false;
};

// Fails every call among `points` on the file whose last name component is `file_name` (in
// any letter case) with `error`.
class FailCallsOn final : public FaultPlan {
  public:
    FailCallsOn(std::uint32_t points, std::string file_name, int error)
        : points_(points), file_name_(std::move(file_name)), error_(error) {}
    int fault(FaultPoint point, std::string_view name) override;

  private:
    std::uint32_t points_;
    std::string file_name_;
    int error_;
};

// Installs `plan` for the life of the object and puts no plan back afterwards.
class ScopedFaultPlan {
  public:
    explicit ScopedFaultPlan(FaultPlan& plan) { set_fault_plan(&plan); }
    ~ScopedFaultPlan() { set_fault_plan(nullptr); }
    ScopedFaultPlan(const ScopedFaultPlan&) = delete;
    ScopedFaultPlan& operator=(const ScopedFaultPlan&) = delete;
};

// True when the last component of `path` ('/' or '\' separated) equals `file_name` without
// regard to ASCII letter case.
bool last_component_is(std::string_view path, std::string_view file_name);

}  // namespace kz::platform
