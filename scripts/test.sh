#!/usr/bin/env bash
# Builds everything from nothing and runs the whole test suite twice: once in a plain build
# and once under AddressSanitizer and UndefinedBehaviorSanitizer (warnings are errors in both);
# then checks the layout against .clang-format and every include against the table of layers
# (scripts/layers.txt), runs clang-tidy
# over the plain build's sources, and every fuzz target for a fixed number
# of runs and replays its kept crash inputs. Installs the Debian packages it needs when they
# are missing and it runs as root.
#
# Every step runs even when an earlier one failed; the last line sums what ran,
# "N passed, M failed", and the exit status is non-zero when anything failed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
passed=0
failed=0
summary=()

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

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

echo "== plain build =="
status=0
{ cmake -S . -B build/plain -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKZ_WERROR=ON &&
  cmake --build build/plain -j "$jobs"; } || status=$?
if [[ $status -eq 0 ]]; then
  ctest --test-dir build/plain --output-on-failure -j "$jobs" | tee "$logs/plain" || true
fi
count_ctest "plain" "$logs/plain"

echo "== format (.clang-format) =="
status=0
bash scripts/format-check.sh || status=$?
if command -v clang-format >/dev/null 2>&1 || [[ $status -ne 0 ]]; then count_step "format" "$status"; fi

echo "== layers (scripts/layers.txt) =="
status=0
bash scripts/check-layers.sh || status=$?
count_step "layers" "$status"

echo "== clang-tidy over the plain build =="
status=0
if [[ -f build/plain/compile_commands.json ]]; then
  bash scripts/tidy.sh build/plain || status=$?
else
  status=1
fi
if command -v clang-tidy >/dev/null 2>&1 || [[ $status -ne 0 ]]; then count_step "clang-tidy" "$status"; fi

echo "== sanitized build (ASan + UBSan) =="
status=0
{ cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKZ_SANITIZE=ON -DKZ_WERROR=ON \
        -DKZ_BUILD_BENCH=OFF &&
  cmake --build build/sanitize -j "$jobs"; } || status=$?
if [[ $status -eq 0 ]]; then
  ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=0 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir build/sanitize --output-on-failure -j "$jobs" | tee "$logs/sanitize" || true
fi
count_ctest "sanitized" "$logs/sanitize"

echo "== fuzz targets (fixed runs and seed, kept crash inputs) =="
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

echo "== clang-tidy over the fuzz targets =="
if [[ -f build/fuzz/compile_commands.json ]] && command -v clang-tidy >/dev/null 2>&1; then
  status=0
  bash scripts/tidy.sh build/fuzz fuzz || status=$?
  count_step "clang-tidy (fuzz)" "$status"
fi

echo "== summary =="
printf '%s\n' "${summary[@]}"
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
