#!/usr/bin/env bash
# Holds the tree to scripts/layers.txt. Fails on
#  - a row that names a folder of a later row (a circle), one that another folder of the row
#    already allows, or one that no file of the row's folder uses;
#  - an include line of a project header (written "..." or <...>) that the table does not allow,
#    in any .cpp or .h that git tracks or that is new and not ignored;
#  - a folder's README.md whose "May use:" line names other folders than the folder's row;
#  - a folder library (kz_add_folder_library in the folder's CMakeLists.txt) whose LIBS are not
#    the libraries of the folders of its row.
# Prints each problem, and the count.
#
#   scripts/check-layers.sh            check the tree
#   scripts/check-layers.sh --count    also print the number of include arrows between folders
set -euo pipefail
cd "$(dirname "$0")/.."
python3 - "${1:-}" <<'PY'
import os, re, subprocess, sys

rows, order, test_extra, program_extra, exceptions, problems = {}, [], [], set(), set(), []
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
        folder = folder.strip()
        for used in uses.split():
            if used not in rows:
                problems.append(f"layers.txt:{number}: {folder} stands on {used}, "
                                f"which has no row above it")
        rows[folder] = uses.split()
        order.append(folder)
    else:
        sys.exit(f"layers.txt:{number}: cannot read '{line}'")

# What a folder may use: its row and, in turn, what those folders may use.
closure = {}
for folder in order:
    allowed = set()
    for used in rows[folder]:
        if used in closure:
            allowed |= {used} | closure[used]
    closure[folder] = allowed

def folder_of(path):
    best = None
    for folder in rows:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best

def is_test(path):
    return path.endswith(("_test.cpp", "_fixture.h", "test_support.h"))

listed = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard"],
                        capture_output=True, text=True, check=True).stdout.split("\n")
listed = [path for path in listed if path and os.path.isfile(path)]
project = set(listed)
sources = [path for path in listed if path.endswith((".cpp", ".h"))]

include = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
arrows, used_by = 0, {folder: set() for folder in rows}
for path in sources:
    own = folder_of(path)
    if own is None:
        problems.append(f"{path}: in a folder scripts/layers.txt does not name")
        continue
    for number, line in enumerate(open(path, errors="replace"), 1):
        m = include.match(line)
        if not m:
            continue
        header = m.group(1) or m.group(2)
        if m.group(2) is not None and header not in project:
            continue  # the system's or a library's header
        target = folder_of(header)
        if target == own:
            continue
        arrows += 1
        if target is None:
            problems.append(f"{path}:{number}: includes {header}, in no folder of the table")
            continue
        used_by[own].add(target)
        ok = (target in closure[own] or (is_test(path) and target in test_extra) or
              (path.endswith("/main.cpp") and header in program_extra))
        if not ok and (path, header) not in exceptions:
            problems.append(f"{path}:{number}: {own}/ may not use {target}/ ({header})")

# Each folder of a row is needed there: not allowed through another, used by some file.
for folder in order:
    for used in rows[folder]:
        others = set()
        for other in rows[folder]:
            if other != used:
                others |= {other} | closure.get(other, set())
        if used in others:
            problems.append(f"layers.txt: {folder} stands on {used}, which another folder of "
                            f"its row already allows")
        elif not (used_by[folder] & (({used} | closure.get(used, set())) - others)):
            problems.append(f"layers.txt: {folder} stands on {used}, which none of its files uses")

# The README's "May use:" line names the row's folders.
def named_folders(text):
    return {name for name in re.findall(r"([A-Za-z_][\w]*(?:/[\w]+)*)/", text) if name in rows}

for folder in order:
    readme = os.path.join(folder, "README.md")
    if not os.path.isfile(readme):
        continue
    text = " ".join(open(readme).read().split())
    m = re.search(r"May use:(.*?)(?:\.\s|\.$|$)", text)
    if not m:
        problems.append(f"{readme}: no \"May use:\" line")
    elif named_folders(m.group(1)) != set(rows[folder]):
        problems.append(f"{readme}: \"May use:\" names {sorted(named_folders(m.group(1)))}, "
                        f"its row {sorted(rows[folder])}")

# A folder library links the libraries of its row's folders.
library_call = re.compile(r"kz_add_folder_library\(\s*(\w+)((?:\s+[^)]*)?)\)", re.S)
libraries, links = {}, {}
for folder in order:
    cmake = os.path.join(folder, "CMakeLists.txt")
    if not os.path.isfile(cmake):
        continue
    for m in library_call.finditer(re.sub(r"#[^\n]*", "", open(cmake).read())):
        words = m.group(2).split()
        libraries[folder] = m.group(1)
        links[folder] = set(words[words.index("LIBS") + 1:]) if "LIBS" in words else set()
for folder, linked in links.items():
    wanted = {libraries.get(used, f"<{used} has no folder library>") for used in rows[folder]}
    if linked != wanted:
        problems.append(f"{folder}/CMakeLists.txt: {libraries[folder]} links {sorted(linked)}, "
                        f"its row {sorted(wanted)}")

for problem in problems:
    print(problem)
if sys.argv[1] == "--count":
    print(f"layers: {arrows} include arrows between folders")
print(f"layers: {len(problems)} refused" if problems else "layers: every include allowed")
sys.exit(1 if problems else 0)
PY
