#!/usr/bin/env python3
"""Fails when a source file includes a folder its own folder may not include.

The rules are the ```layering block of docs/architecture.md: one line per folder, naming
the folders it may include. `platform` stands for every platform/ folder, `game` for the
game folders, `*` for anything. A folder always includes itself. Only includes of the
project's own files (written with quotes and found in the tree) are checked.
"""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DOC = "docs/architecture.md"
GAME = ["core", "player", "economy", "bays", "workers", "fx"]


def folder_of(path):
    parts = path.split("/")
    if parts[0] == "platform" and len(parts) > 2:
        return "platform/" + parts[1]
    return parts[0] if len(parts) > 1 else "."


def read_rules():
    text = open(os.path.join(ROOT, DOC), encoding="utf-8").read()
    block = re.search(r"```layering\n(.*?)```", text, re.S)
    if not block:
        sys.exit(f"{DOC}: no ```layering block with the include rules")
    rules = {}
    for n, line in enumerate(block.group(1).splitlines(), 1):
        if not line.strip():
            continue
        if ":" not in line:
            sys.exit(f"{DOC}: layering line {n} is not 'folder: allowed ...': {line}")
        name, allowed = line.split(":", 1)
        rules[name.strip()] = allowed.split()
    return rules


def may_include(rules, src, dst):
    if src == dst:
        return True
    allowed = rules.get(src)
    if allowed is None:
        return None  # a folder the rules do not know
    for a in allowed:
        if a == "*" or a == dst:
            return True
        if a == "platform" and dst.startswith("platform/"):
            return True
        if a == "game" and dst in GAME:
            return True
    return False


def main():
    rules = read_rules()
    files = subprocess.run(["git", "ls-files", "*.h", "*.cpp"], cwd=ROOT, check=True,
                           capture_output=True, text=True).stdout.split()
    problems = []
    for path in files:
        src = folder_of(path)
        with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
            for n, line in enumerate(f, 1):
                m = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
                if not m or not os.path.exists(os.path.join(ROOT, m.group(1))):
                    continue
                dst = folder_of(m.group(1))
                ok = may_include(rules, src, dst)
                if ok is None:
                    problems.append(f"{path}:{n}: folder '{src}' has no line in the layering "
                                    f"rules of {DOC}; add one")
                    break
                if not ok:
                    problems.append(f"{path}:{n}: includes \"{m.group(1)}\", but '{src}' may not "
                                    f"include '{dst}' (layering rules in {DOC})")
    for p in problems:
        print(p)
    if problems:
        print(f"layering: {len(problems)} include(s) break the rules", file=sys.stderr)
        return 1
    print(f"layering: {len(files)} files follow the rules of {DOC}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
