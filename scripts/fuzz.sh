#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan + UBSan) in build/fuzz and runs them.
#
#   scripts/fuzz.sh                  every target for a fixed number of runs from a fixed seed
#                                    (the same inputs every time), then every kept crash input
#                                    of fuzz/regressions/<target>/ once; fails on any finding
#   scripts/fuzz.sh --time S [T...]  each named target (default: all) for S seconds, keeping
#                                    what it learns in build/fuzz/work/<target>/ from run to run
#   scripts/fuzz.sh --build          only builds the targets (the test command builds them while
#                                    other tests run)
#
# Findings are written to build/fuzz/artifacts/<target>/. Without clang or its fuzzer runtime
# the script says so and does nothing (exit 0).
set -euo pipefail
cd "$(dirname "$0")/.."

targets_all=(control_file caller_record drop_file area_file area_dat area_list body_line
             message_export area_line get_line index_file fido_date jam_base rep_reader)
# Runs per target in the fixed mode, sized so that the whole step takes about a minute.
declare -A runs=([control_file]=20000 [caller_record]=100000 [drop_file]=100000 [area_file]=60000
                 [area_dat]=30000 [area_list]=30000 [body_line]=100000 [message_export]=20000
                 [area_line]=30000 [get_line]=100000 [index_file]=60000 [fido_date]=100000
                 [jam_base]=40000 [rep_reader]=60000)
# Longest input per target: enough for a few records or a few index blocks.
declare -A max_len=([control_file]=2048 [caller_record]=256 [drop_file]=2048 [area_file]=2048
                    [area_dat]=6000 [area_list]=4096 [body_line]=4096 [message_export]=4096
                    [area_line]=1024 [get_line]=2048 [index_file]=8192 [fido_date]=64
                    [jam_base]=8192 [rep_reader]=4096)

seconds=0
build_only=0
if [[ "${1:-}" == "--build" ]]; then
  build_only=1
  shift
elif [[ "${1:-}" == "--time" ]]; then
  seconds=${2:?--time needs a number of seconds}
  shift 2
fi
targets=("$@")
((${#targets[@]})) || targets=("${targets_all[@]}")

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ is not installed; fuzzing skipped"
  exit 0
fi
probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
  >"$probe_dir/probe.cpp"
if ! clang++ -fsanitize=fuzzer,address,undefined "$probe_dir/probe.cpp" -o "$probe_dir/probe" \
     >/dev/null 2>&1; then
  echo "fuzz: clang's fuzzer runtime (libclang-rt-*-dev) is missing; fuzzing skipped"
  exit 0
fi

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKZ_FUZZ=ON -DKZ_WERROR=ON >/dev/null
cmake --build build/fuzz -j 4
((build_only)) && exit 0
rm -rf build/fuzz/corpus
build/fuzz/fuzz/make_fuzz_corpus build/fuzz/corpus

export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# The targets' scratch files: on a memory file system when there is one (syncs cost nothing),
# in a folder of this run's own that goes when the run ends, crashed targets' files with it.
scratch_parent=/tmp
[[ -d /dev/shm && -w /dev/shm ]] && scratch_parent=/dev/shm
TMPDIR=$(mktemp -d "$scratch_parent/kz-fuzz-run.XXXXXX")
export TMPDIR
trap 'rm -rf "$probe_dir" "$TMPDIR"' EXIT

# Runs one target; its output goes to build/fuzz/logs/<target>.log.
run_target() {
  local target=$1 binary=build/fuzz/fuzz/${1}_fuzz
  local work=build/fuzz/work/$target artifacts=build/fuzz/artifacts/$target
  local log=build/fuzz/logs/$target.log
  mkdir -p "$artifacts" build/fuzz/logs
  local limit=(-runs="${runs[$target]}")
  if ((seconds > 0)); then
    limit=(-max_total_time="$seconds")
  else
    rm -rf "$work"  # the fixed mode starts from the seeds alone, so it meets the same inputs
  fi
  mkdir -p "$work"
  local seeds=(build/fuzz/corpus/"$target")
  [[ -d fuzz/corpus/$target ]] && seeds+=(fuzz/corpus/"$target")
  if ! "$binary" "${limit[@]}" -seed=1 -max_len="${max_len[$target]}" -timeout=20 \
       -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" \
       "$work" "${seeds[@]}" >"$log" 2>&1; then
    echo "fuzz: $target FOUND A FAULT (see $log and $artifacts/)"
    return 1
  fi
  local kept=()
  if [[ -d fuzz/regressions/$target ]]; then
    mapfile -t kept < <(find fuzz/regressions/"$target" -type f | sort)
  fi
  if ((${#kept[@]})) && ! "$binary" "${kept[@]}" >>"$log" 2>&1; then
    echo "fuzz: $target fails a kept input of fuzz/regressions/$target/ (see $log)"
    return 1
  fi
  echo "fuzz: $target passed ($(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$log" || true);" \
       "${#kept[@]} kept inputs replayed)"
}

failed=0
pids=()
for target in "${targets[@]}"; do
  [[ -n "${runs[$target]:-}" ]] || { echo "fuzz: no target named $target"; exit 2; }
  run_target "$target" &
  pids+=($!)
  # At most four targets at once: the machine is shared.
  if ((${#pids[@]} >= 4)); then
    wait "${pids[0]}" || failed=$((failed + 1))
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || failed=$((failed + 1)); done
echo "fuzz: $((${#targets[@]} - failed)) passed, $failed failed"
((failed == 0))
