#!/usr/bin/env bash
# The layer check itself, on a small tree of its own: includes down the table (straight or
# through a row below) pass; one up the table fails and names the line, also when it is
# written in angle brackets or lies in a file git does not track yet; an exception lets its one
# include pass; a file in a folder the table does not name fails; a row that names a later
# row, one that names a folder another of its folders already allows, and one that names a
# folder none of its files uses fail; so do a README's "May use:" line and a folder library's
# LIBS that differ from the row. Run by ctest (LayerCheck).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
cd "$tree"
git init -q .
mkdir -p scripts low mid high
cp "$here/check-layers.sh" scripts/
printf 'low:\nmid: low\nhigh: mid\n' >scripts/layers.txt
printf '#pragma once\n' >low/base.h
printf '#pragma once\n#include "low/base.h"\n' >mid/middle.h
printf '#pragma once\n#include "mid/middle.h"\n#include "low/base.h"\n' >high/top.h
printf '#include "high/top.h"\n#include <vector>\n#include <high/top.h>\n' >high/top.cpp
printf '# high/\n\nThe top. May use: mid/ (and what it uses).\n' >high/README.md
printf 'kz_add_folder_library(kz_mid LIBS kz_low)\n' >mid/CMakeLists.txt
printf 'kz_add_folder_library(kz_low)\n' >low/CMakeLists.txt
git add -A

fail() { echo "check-layers-test: $*" >&2; exit 1; }
check() { bash scripts/check-layers.sh >out.txt 2>&1; }
refused() {  # the check fails and prints exactly this line among its problems
    if check; then fail "passed, but should refuse: $1"; fi
    grep -qxF "$1" out.txt || fail "the refusal is not '$1': $(cat out.txt)"
}
check || fail "a tree of allowed includes was refused: $(cat out.txt)"

# An include up a layer, in a tracked file.
printf '#include "low/base.h"\n  #  include "high/top.h"\n' >low/base.cpp
git add low/base.cpp
refused 'low/base.cpp:2: low/ may not use high/ (high/top.h)'
grep -qx 'layers: 1 refused' out.txt || fail "the count is wrong: $(cat out.txt)"

# The same include, allowed by an exception.
printf 'except low/base.cpp -> high/top.h\n' >>scripts/layers.txt
check || fail "an exception did not allow its include: $(cat out.txt)"
git checkout -q scripts/layers.txt 2>/dev/null || printf 'low:\nmid: low\nhigh: mid\n' >scripts/layers.txt
git rm -q --cached low/base.cpp && rm low/base.cpp

# An include up a layer in angle brackets, and one in a file not yet added to git.
printf '#include <mid/middle.h>\n' >low/angle.cpp
git add low/angle.cpp
refused 'low/angle.cpp:1: low/ may not use mid/ (mid/middle.h)'
git rm -q --cached low/angle.cpp && rm low/angle.cpp
printf '#include "high/top.h"\n' >mid/new.cpp
refused 'mid/new.cpp:1: mid/ may not use high/ (high/top.h)'
rm mid/new.cpp

# A folder the table does not name.
mkdir -p other
printf '#include "low/base.h"\n' >other/x.cpp
refused 'other/x.cpp: in a folder scripts/layers.txt does not name'
rm -r other

# Rows that are not honest.
printf 'low: high\nmid: low\nhigh: mid\n' >scripts/layers.txt
refused 'layers.txt:1: low stands on high, which has no row above it'
printf 'low:\nmid: low\nhigh: mid low\n' >scripts/layers.txt
refused 'layers.txt: high stands on low, which another folder of its row already allows'
printf 'low:\nmid: low\nspare:\nhigh: mid spare\n' >scripts/layers.txt
refused 'layers.txt: high stands on spare, which none of its files uses'
printf 'low:\nmid: low\nhigh: mid\n' >scripts/layers.txt
check || fail "the table put back was refused: $(cat out.txt)"

# A README and a folder library that say otherwise than the row.
printf '# high/\n\nThe top. May use: mid/, low/.\n' >high/README.md
refused 'high/README.md: "May use:" names ['"'"'low'"'"', '"'"'mid'"'"'], its row ['"'"'mid'"'"']'
printf '# high/\n\nThe top. May use: mid/ (and what it uses).\n' >high/README.md
printf 'kz_add_folder_library(kz_mid LIBS kz_low kz_other)\n' >mid/CMakeLists.txt
refused "mid/CMakeLists.txt: kz_mid links ['kz_low', 'kz_other'], its row ['kz_low']"
echo "check-layers-test: passed"
