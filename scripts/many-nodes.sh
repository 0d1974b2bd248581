#!/usr/bin/env bash
# The full many-nodes load: 32 doors at once, 100 calls each, against one profile database and
# one set of message areas; then the same with doors killed at random (kill -9); then the same
# with the purge run every few seconds, stale callers seeded before each. Prints the counts and
# the rate of calls. The test command runs a small version of the same test.
#
#   bash scripts/many-nodes.sh [nodes] [calls]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=build/plain
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKZ_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs" --target door_process_tests kzp kzp_test kz_area kz_sample_bbs kz_udelp kz_udelp_test >/dev/null
KZ_MANY_NODES=${1:-32} KZ_MANY_CALLS=${2:-100} KZ_MANY_KILLS=1 \
  "$build/door/door_process_tests" --gtest_filter='ManyNodes.*'
