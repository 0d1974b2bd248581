#!/usr/bin/env bash
# Fails when a C++ file of the tree differs from what .clang-format makes of it, and names the
# files. Without clang-format the script says so and does nothing (exit 0).
#
# To format what you changed before committing: git clang-format
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null 2>&1; then
  echo "format: clang-format is not installed; skipped"
  exit 0
fi
unformatted=()
while IFS= read -r file; do
  if ! clang-format --dry-run --Werror "$file" >/dev/null 2>&1; then unformatted+=("$file"); fi
done < <(git ls-files '*.cpp' '*.h')
if ((${#unformatted[@]})); then
  printf '%s\n' "${unformatted[@]}"
  echo "format: ${#unformatted[@]} files differ from .clang-format (run clang-format -i on them)"
  exit 1
fi
echo "format: every file as .clang-format has it"
