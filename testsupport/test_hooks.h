// What the programs' test builds (kzp_test, kz_udelp_test, kz_area_test) read from their
// environment, so that a test can run a whole program as a process with a faster clock or a failing
// file call. The programs as shipped are built without this file and read none of these settings.
//
//   KZ_TEST_CLOCK_SCALE=n      every pause lasts 1/n of its time, while the clock moves on by
//                              the whole pause: ten seconds of lock waits, the 15-second pause
//                              after a transfer, a caller's time limit, the purge's wait for
//                              a moment without calls pass n times faster
//   KZ_TEST_CLOCK_OFFSET=s     the clock starts s seconds away from the system's time
//   KZ_TEST_FAULT=points:n:err[:name]
//                              the nth file call among `points` (a comma list of open, read,
//                              write, seek, rename, remove, resize, sync, close, or io for the
//                              first five) fails with errno `err` (EIO, ENOSPC or a number);
//                              with `name`, only calls on files of that name are counted
//   KZ_TEST_KILL=points:n[:name]
//                              the program kills itself with SIGKILL just before the nth file
//                              call among `points` (as for KZ_TEST_FAULT), so that a test
//                              stops it at a point it chose rather than after a delay; not
//                              together with KZ_TEST_FAULT
//   KZ_TEST_STOP=points:n[:name]
//                              as KZ_TEST_KILL, but the program stops itself with SIGSTOP
//                              there, for the test to act while it is stopped (and then
//                              kill it or let it go on); not together with the two above
//   KZ_TEST_FAULT_COUNT=path   at exit, the number of calls the fault plan (or the kill plan)
//                              counted is written to `path` (a sweep learns from it where the
//                              run ends)
#pragma once

namespace kz::testing {

// Reads the settings above and installs the clock and the fault plan they ask for. Call first
// thing in main. A malformed setting ends the program with exit code 99.
void install_test_hooks_from_environment();

}  // namespace kz::testing
