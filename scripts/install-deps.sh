#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the sample run need, when missing.
set -euo pipefail
# dpkg-dev (dpkg-shlibdeps) and lintian for the Debian package and its test; groff-base and
# mandoc check the manual pages; strace kills a door at each system call of taking kz.sem in a
# test; clang-tidy checks the code and clang-format its layout; multimail (an offline mail
# reader) opens the door's QWK packet in tmux in a test; socat runs the README's telnet node by
# hand; crashmail (a FidoNet tosser) tosses the tests' packets into JAM message bases and sends
# a reply the door saved on to its uplink.
packages=(cmake ninja-build g++ libgtest-dev libsqlite3-dev zip unzip lrzsz inetutils-telnet
          dpkg-dev lintian groff-base mandoc strace socat
          clang-tidy clang-format multimail tmux crashmail)

# A fresh machine often runs its own updates at first boot, and another package manager then
# holds the Debian lock (dpkg's lock files, apt's lists lock). Such a run is retried every
# lock_poll_seconds for up to lock_wait_seconds instead of failing at once; any other failure
# fails at once.
lock_wait_seconds=${KZ_LOCK_WAIT_SECONDS:-300}
lock_poll_seconds=5
lock_message='Could not get lock|Unable to acquire the dpkg frontend lock|Unable to lock|is another process using it'

apt_waiting_for_lock() {
  local waited=0 log status
  log=$(mktemp)
  while :; do
    status=0
    "$@" >"$log" 2>&1 || status=$?
    if [ "$status" -eq 0 ]; then
      cat "$log"
      rm -f "$log"
      return 0
    fi
    if ! grep -Eq "$lock_message" "$log" || [ "$waited" -ge "$lock_wait_seconds" ]; then
      cat "$log" >&2
      rm -f "$log"
      return "$status"
    fi
    echo "install-deps: the Debian package lock is held by another program; waiting (${waited}s of ${lock_wait_seconds}s)" >&2
    sleep "$lock_poll_seconds"
    waited=$((waited + lock_poll_seconds))
  done
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [ "$(id -u)" -eq 0 ]; then
    apt_waiting_for_lock apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt_waiting_for_lock \
      apt-get install -y -qq -o "DPkg::Lock::Timeout=$lock_wait_seconds" "${missing[@]}"
  else
    echo "missing Debian packages: ${missing[*]} (run as root, or install them)" >&2
    exit 1
  fi
fi
