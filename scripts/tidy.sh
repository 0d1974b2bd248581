#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) over every product, test and benchmark source of
# a configured build, through its compile_commands.json, and fails on any finding.
#
#   scripts/tidy.sh [BUILD_DIR [FOLDER]]   default build/plain; FOLDER keeps only its sources
#                                          (the fuzz build's fuzz/, say)
#
# Without clang-tidy the script says so and does nothing (exit 0).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/plain}
only=${2:-}

if ! command -v clang-tidy >/dev/null 2>&1; then
  echo "tidy: clang-tidy is not installed; skipped"
  exit 0
fi
if [[ ! -f $build/compile_commands.json ]]; then
  echo "tidy: $build/compile_commands.json is missing (configure the build first)" >&2
  exit 1
fi

log=$(mktemp)
trap 'rm -f "$log" "$log.status"' EXIT
# Every source the build compiles, but none it generates; four files per clang-tidy, six at once.
python3 - "$build/compile_commands.json" "$only" <<'PY' |
import json, os, sys
root = os.getcwd() + os.sep
only = root + sys.argv[2].rstrip("/") + os.sep if sys.argv[2] else root
for f in sorted({e["file"] for e in json.load(open(sys.argv[1]))}):
    if f.startswith(only) and not f.startswith(root + "build" + os.sep):
        print(f)
PY
  { ended=0; xargs -P 6 -n 4 clang-tidy -p "$build" --quiet >"$log" 2>/dev/null || ended=$?
    echo "$ended" >"$log.status"; }
findings=$(grep -E '^/.*: (warning|error): ' "$log" | sort -u || true)
if [[ -n $findings ]]; then
  echo "$findings"
  echo "tidy: $(wc -l <<<"$findings") findings"
  exit 1
fi
# clang-tidy reports findings with status 0; a run that failed or was killed (a full memory, a
# crash) has checked less than it was given, so it must not pass as clean.
status=$(cat "$log.status")
if [[ $status -ne 0 ]]; then
  echo "tidy: clang-tidy ended with status $status before checking every file" >&2
  exit 1
fi
echo "tidy: no findings"
