#!/usr/bin/env bash
# The test command.
#
#   scripts/test.sh           everything, from nothing: the layout against .clang-format and
#                             every include against the table of layers (scripts/layers.txt);
#                             the whole suite in a plain build and again under AddressSanitizer
#                             and UndefinedBehaviorSanitizer (warnings are errors in both); a
#                             Release build of the programs with warnings as errors; clang-tidy
#                             over the plain build's sources; every fuzz target for a fixed
#                             number of runs and its kept crash inputs replayed
#   scripts/test.sh --quick   the day-to-day loop: the plain build, its unit tests (ctest label
#                             unit, less the few labelled slow), the layout and the layers
#
# The sanitized, fuzz and Release trees are built, and clang-tidy runs, while the plain and the
# sanitized tests run: one at a time at the lowest priority, so that the tests that wait on
# processes, terminals and sockets keep the machine when they want it. Installs the Debian packages it needs when they are missing and it runs as
# root.
#
# Every step runs even when an earlier one failed; the last line sums what ran,
# "N passed, M failed", and the exit status is non-zero when anything failed.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
case "${1:-}" in
  "") ;;
  --quick) quick=1 ;;
  *)
    echo "usage: scripts/test.sh [--quick]" >&2
    exit 2
    ;;
esac

bash scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
passed=0
failed=0
summary=()
started=$SECONDS

# Counts one ctest run from its closing line ("100% tests passed, 0 tests failed out of 343");
# a run without that line (the build or ctest itself failed) counts as one failure.
count_ctest() {
  local name=$1 log=$2 line total bad
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [[ -z $line ]]; then
    failed=$((failed + 1))
    summary+=("$name: did not run")
    return
  fi
  total=${line##* out of }
  bad=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$line")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  summary+=("$name: $((total - bad)) passed, $bad failed")
}

# Counts a step that is one check: passed when its command succeeded.
count_step() {
  local name=$1 status=$2
  if [[ $status -eq 0 ]]; then
    passed=$((passed + 1))
    summary+=("$name: passed")
  else
    failed=$((failed + 1))
    summary+=("$name: FAILED")
  fi
}

# A step's heading, with the time the command has taken so far.
heading() {
  echo "== $1 (at $((SECONDS - started)) s) =="
}

logs=$(mktemp -d)
background=()
# A background build left running when the command is stopped goes with it.
trap 'for pid in "${background[@]}"; do kill -- "-$pid" 2>/dev/null || true; done; rm -rf "$logs"' EXIT

heading "format (.clang-format)"
status=0
bash scripts/format-check.sh || status=$?
if command -v clang-format >/dev/null 2>&1 || [[ $status -ne 0 ]]; then count_step "format" "$status"; fi

heading "layers (scripts/layers.txt)"
status=0
bash scripts/check-layers.sh || status=$?
count_step "layers" "$status"

heading "plain build"
plain_built=0
{ cmake -S . -B build/plain -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKZ_WERROR=ON &&
  cmake --build build/plain -j "$jobs"; } && plain_built=1

# Runs steps one after another in the background, in a session of its own (so that it can be
# stopped whole) and at the lowest priority: arguments NAME COMMAND NAME COMMAND...; each step's
# output goes to $logs/NAME.log and its status to $logs/NAME.status. One step at a time, each
# with every processor: the memory of one build, not of several.
run_in_background() {
  setsid nice -n 19 bash -c '
    logs=$1
    shift
    while (($#)); do
      status=0
      bash -c "$2" >"$logs/$1.log" 2>&1 || status=$?
      echo "$status" >"$logs/$1.status"
      shift 2
    done' background "$logs" "$@" &
  background+=($!)
}

# Waits for a background step; its status in the variable `status`, and its whole output when
# it failed (the last line when it passed).
wait_for_step() {
  local name=$1
  while [[ ! -f $logs/$name.status ]]; do
    if ! kill -0 "${background[0]}" 2>/dev/null && [[ ! -f $logs/$name.status ]]; then
      echo "the background steps ended before $name"
      status=1
      return
    fi
    sleep 1
  done
  status=$(cat "$logs/$name.status")
  if [[ $status -eq 0 ]]; then tail -n 1 "$logs/$name.log"; else cat "$logs/$name.log"; fi
}

# A step whose tool is missing says so and ends with this status; it is not counted.
skipped=77

if ((!quick)); then
  run_in_background \
    sanitized-build \
    "cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKZ_SANITIZE=ON \
       -DKZ_WERROR=ON -DKZ_BUILD_BENCH=OFF && cmake --build build/sanitize -j $jobs" \
    fuzz-build "bash scripts/fuzz.sh --build" \
    release-build \
    "cmake -S . -B build/release-check -G Ninja -DCMAKE_BUILD_TYPE=Release -DKZ_WERROR=ON \
       -DKZ_BUILD_TESTS=OFF -DKZ_BUILD_BENCH=OFF && cmake --build build/release-check -j $jobs" \
    tidy \
    "command -v clang-tidy >/dev/null || { echo 'clang-tidy is not installed'; exit $skipped; }
     [[ -f build/plain/compile_commands.json ]] && bash scripts/tidy.sh build/plain" \
    tidy-fuzz \
    "command -v clang-tidy >/dev/null && [[ -f build/fuzz/compile_commands.json ]] ||
       { echo 'no fuzz build or no clang-tidy'; exit $skipped; }
     bash scripts/tidy.sh build/fuzz fuzz"
fi

if ((quick)); then
  heading "plain unit tests (ctest -L unit -LE slow)"
  selection=(-L unit -LE slow)
else
  heading "plain tests"
  selection=()
fi
if ((plain_built)); then
  ctest --test-dir build/plain --output-on-failure -j "$jobs" "${selection[@]}" |
    tee "$logs/plain" || true
fi
count_ctest "plain" "$logs/plain"

# Every test carries unit or process, so that a selection by label leaves none out unseen.
heading "test labels (unit or process on every test)"
status=1
if ((plain_built)); then
  unlabelled=$(ctest --test-dir build/plain -N -LE '^(unit|process)$' |
               sed -nE 's/^ *Test +#[0-9]+: //p')
  if [[ -z $unlabelled ]]; then
    status=0
  else
    echo "tests without the label unit or process:"
    echo "$unlabelled"
  fi
fi
count_step "test labels" "$status"

if ((!quick)); then
  heading "sanitized tests (ASan + UBSan)"
  wait_for_step sanitized-build
  if [[ $status -eq 0 ]]; then
    ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=0 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      ctest --test-dir build/sanitize --output-on-failure -j "$jobs" | tee "$logs/sanitize" || true
  fi
  count_ctest "sanitized" "$logs/sanitize"

  heading "fuzz targets (fixed runs and seed, kept crash inputs)"
  wait_for_step fuzz-build
  status=0
  bash scripts/fuzz.sh | tee "$logs/fuzz" || status=$?
  line=$(grep -E '^fuzz: [0-9]+ passed, [0-9]+ failed$' "$logs/fuzz" | tail -n 1 || true)
  if [[ -n $line ]]; then
    read -r fuzz_passed fuzz_failed < <(sed -E 's/^fuzz: ([0-9]+) passed, ([0-9]+) failed$/\1 \2/' <<<"$line")
    passed=$((passed + fuzz_passed))
    failed=$((failed + fuzz_failed))
    summary+=("fuzz: $fuzz_passed passed, $fuzz_failed failed")
  elif [[ $status -ne 0 ]]; then
    count_step "fuzz" "$status"
  else
    summary+=("fuzz: skipped")
  fi

  heading "Release build of the programs, warnings as errors"
  wait_for_step release-build
  count_step "release build" "$status"

  heading "clang-tidy over the plain build"
  wait_for_step tidy
  [[ $status -eq $skipped ]] || count_step "clang-tidy" "$status"

  heading "clang-tidy over the fuzz targets"
  wait_for_step tidy-fuzz
  [[ $status -eq $skipped ]] || count_step "clang-tidy (fuzz)" "$status"
fi

heading "summary"
printf '%s\n' "${summary[@]}"
echo "took $((SECONDS - started)) s"
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
