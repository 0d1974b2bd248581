#!/usr/bin/env bash
# The layer check itself, on a small tree of its own: an include down the table passes, one
# up the table fails and names the line, an exception lets its one include pass, and a file
# in a folder the table does not name fails. Run by ctest (LayerCheck).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
cd "$tree"
git init -q .
mkdir -p scripts low high
cp "$here/check-layers.sh" scripts/
printf 'low:\nhigh: low\n' >scripts/layers.txt
printf '#pragma once\n' >low/base.h
printf '#pragma once\n#include "low/base.h"\n' >high/top.h
printf '#include "high/top.h"\n#include <vector>\n' >high/top.cpp
git add -A

fail() { echo "check-layers-test: $*" >&2; exit 1; }
bash scripts/check-layers.sh >out.txt 2>&1 || fail "a tree of allowed includes was refused: $(cat out.txt)"

# An include up a layer.
printf '#include "low/base.h"\n  #  include "high/top.h"\n' >low/base.cpp
git add low/base.cpp
if bash scripts/check-layers.sh >out.txt 2>&1; then fail "an upward include passed"; fi
grep -qx 'low/base.cpp:2: low/ may not use high/ (high/top.h)' out.txt ||
  fail "the refusal does not name the line: $(cat out.txt)"
grep -qx 'layers: 1 refused' out.txt || fail "the count is wrong: $(cat out.txt)"

# The same include, allowed by an exception.
printf 'except low/base.cpp -> high/top.h\n' >>scripts/layers.txt
bash scripts/check-layers.sh >out.txt 2>&1 || fail "an exception did not allow its include: $(cat out.txt)"

# A folder the table does not name.
mkdir -p other
printf '#include "low/base.h"\n' >other/x.cpp
git add other/x.cpp
if bash scripts/check-layers.sh >out.txt 2>&1; then fail "a file outside the table passed"; fi
grep -q '^other/x.cpp: in a folder scripts/layers.txt does not name$' out.txt ||
  fail "the unnamed folder is not told: $(cat out.txt)"
echo "check-layers-test: passed"
