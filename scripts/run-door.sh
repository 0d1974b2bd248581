#!/usr/bin/env bash
# Runs the door on a small sample BBS at this terminal, in local mode (-K), as a sysop tries it.
#
#   bash scripts/run-door.sh           builds, makes sample-run/ when it is missing, runs kzp -K
#   bash scripts/run-door.sh --fresh   throws the old sample-run/ away first
#
# sample-run/ holds what a BBS directory would: the door (kzp) and kz_area copied from the
# build, the sysop's kzp.ctl, kz.inc, pack.cmd (zip) and dload.cmd (sz, sb, sx) from examples/,
# the caller record lastuser.bbs, the BBS's AREA.DAT converted to kz_area.dat by kz_area, and
# eight message areas under msg/ (made by kz_sample_bbs). The caller's profile (kz_user.dat, kz_user.idx), the last-read files and the
# bundle and archive in out/ stay there from run to run. When standard input is not a
# terminal, its bytes are the keys and the door ends at their end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/install-deps.sh

build=build/plain
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKZ_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs" --target kzp kz_area kz_sample_bbs >/dev/null

sample=$root/sample-run
if [ "${1:-}" = "--fresh" ]; then
  rm -rf "$sample"
fi
if [ ! -d "$sample" ]; then
  mkdir -p "$sample"
  "$build/tools/sample/kz_sample_bbs" "$sample"
fi
cp "$build/door/kzp" "$build/tools/areaconv/kz_area" "$sample/"
cd "$sample"
./kz_area -AAREA.DAT >/dev/null
echo "== kzp -K in $sample =="
exec ./kzp -K
