#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the sample run need, when missing.
set -euo pipefail
packages=(cmake ninja-build g++ libgtest-dev libsqlite3-dev zip lrzsz)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The fuzz step's compiler and fuzzer runtime: installed when missing and run as root; without
# them scripts/fuzz.sh skips fuzzing, so they are not required.
optional=(clang libclang-rt-dev)
if [ "$(id -u)" -eq 0 ]; then
  for p in "${optional[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
fi
if ((${#missing[@]})); then
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
  else
    echo "missing Debian packages: ${missing[*]} (run as root, or install them)" >&2
    exit 1
  fi
fi
