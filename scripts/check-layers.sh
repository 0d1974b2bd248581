#!/usr/bin/env bash
# Fails when a file includes a header of a folder that scripts/layers.txt does not let it use.
# Reads the include lines of every tracked .cpp and .h ("..." includes only; <...> are the
# system's and the libraries'). Prints each arrow it refuses, and the count.
#
#   scripts/check-layers.sh            check the tree
#   scripts/check-layers.sh --count    also print the number of arrows between folders
set -euo pipefail
cd "$(dirname "$0")/.."
python3 - "${1:-}" <<'PY'
import re, subprocess, sys

allowed, test_extra, program_extra, exceptions = {}, [], set(), set()
for number, line in enumerate(open("scripts/layers.txt"), 1):
    line = line.split("#", 1)[0].strip()
    if not line:
        continue
    if line.startswith("except "):
        source, _, header = line[len("except "):].partition(" -> ")
        exceptions.add((source.strip(), header.strip()))
    elif line.startswith("tests:"):
        test_extra = line[len("tests:"):].split()
    elif line.startswith("programs:"):
        program_extra = set(line[len("programs:"):].split())
    elif ":" in line:
        folder, _, uses = line.partition(":")
        allowed[folder.strip()] = set(uses.split())
    else:
        sys.exit(f"layers.txt:{number}: cannot read '{line}'")

def folder_of(path):
    best = None
    for folder in allowed:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best

def is_test(path):
    return path.endswith(("_test.cpp", "_fixture.h", "test_support.h"))

files = subprocess.run(["git", "ls-files", "*.cpp", "*.h"], capture_output=True, text=True,
                       check=True).stdout.split()
problems, arrows = [], 0
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
for path in files:
    own = folder_of(path)
    if own is None:
        problems.append(f"{path}: in a folder scripts/layers.txt does not name")
        continue
    for number, line in enumerate(open(path, errors="replace"), 1):
        m = include.match(line)
        if not m:
            continue
        header = m.group(1)
        target = folder_of(header)
        if target == own:
            continue
        arrows += 1
        if target is None:
            problems.append(f"{path}:{number}: includes {header}, in no folder of the table")
            continue
        ok = (target in allowed[own] or (is_test(path) and target in test_extra) or
              (path.endswith("/main.cpp") and header in program_extra))
        if not ok and (path, header) not in exceptions:
            problems.append(f"{path}:{number}: {own}/ may not use {target}/ ({header})")
for problem in problems:
    print(problem)
if sys.argv[1] == "--count":
    print(f"layers: {arrows} include arrows between folders")
print(f"layers: {len(problems)} refused" if problems else "layers: every include allowed")
sys.exit(1 if problems else 0)
PY
