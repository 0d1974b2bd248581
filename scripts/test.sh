#!/usr/bin/env bash
# Builds everything from nothing and runs the whole test suite twice: once in a plain build
# and once under AddressSanitizer and UndefinedBehaviorSanitizer (warnings are errors in both);
# then runs every fuzz target for a fixed number of runs and replays its kept crash inputs.
# Installs the Debian packages it needs when they are missing and it runs as root.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)

echo "== plain build =="
cmake -S . -B build/plain -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKZ_WERROR=ON
cmake --build build/plain -j "$jobs"
ctest --test-dir build/plain --output-on-failure -j "$jobs"

echo "== sanitized build (ASan + UBSan) =="
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKZ_SANITIZE=ON -DKZ_WERROR=ON \
      -DKZ_BUILD_BENCH=OFF
cmake --build build/sanitize -j "$jobs"
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

echo "== fuzz targets (fixed runs and seed, kept crash inputs) =="
bash scripts/fuzz.sh
