#!/usr/bin/env python3
"""Runs the checks of .clang-tidy over the project's own C++ sources, in parallel.

Usage: scripts/checks/tidy.py [FILE...]   (default: every .cpp file git knows)

Uses the default preset's compile commands (configuring it when needed) and prints each
finding as file:line:col: message [check]; fails if there is any. TIDY_JOBS sets how many
run at once (default: every core). A file found clean is remembered in build/default/tidy/
under a key made of the checks, the compile command and the contents of every file it
includes (from the build's dependency log), so an unchanged file is not checked again.
Nothing is written outside build/default/.
"""
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.join(ROOT, "build", "default")
CACHE = os.path.join(BUILD, "tidy")
FINDING = re.compile(r"^(/[^:]+|[^ :][^:]*):(\d+):(\d+): (error|warning): (.*)$")


def run(cmd, **kw):
    return subprocess.run(cmd, cwd=ROOT, capture_output=True, text=True, **kw)


def dependencies():
    """Object file -> the files its compilation read, from ninja's log (empty before a build)."""
    out = run(["ninja", "-C", BUILD, "-t", "deps"]).stdout
    deps, current = {}, None
    for line in out.splitlines():
        if line and not line.startswith(" "):
            current = os.path.normpath(os.path.join(BUILD, line.split(":")[0]))
            deps[current] = []
        elif line.strip() and current:
            deps[current].append(line.strip())
    return deps


def main(args):
    if not os.path.exists(os.path.join(BUILD, "compile_commands.json")):
        subprocess.run(["cmake", "--preset", "default"], cwd=ROOT, check=True,
                       stdout=subprocess.DEVNULL)
    files = args or run(["git", "ls-files", "*.cpp"], check=True).stdout.split()
    commands = {}
    for entry in json.load(open(os.path.join(BUILD, "compile_commands.json"))):
        path = os.path.relpath(os.path.normpath(os.path.join(entry["directory"], entry["file"])), ROOT)
        commands[path] = entry
    missing = [f for f in files if f not in commands]
    files = [f for f in files if f in commands]

    version = run(["clang-tidy", "--version"]).stdout
    config = open(os.path.join(ROOT, ".clang-tidy"), "rb").read()
    deps = dependencies()
    digests = {}

    def digest(path):
        if path not in digests:
            try:
                digests[path] = hashlib.sha256(open(path, "rb").read()).hexdigest()
            except OSError:
                digests[path] = "missing"
        return digests[path]

    def key(f):
        entry = commands[f]
        words = entry.get("arguments") or shlex.split(entry["command"])
        obj = None
        if "-o" in words:
            obj = os.path.normpath(os.path.join(entry["directory"], words[words.index("-o") + 1]))
        if obj not in deps:
            return None  # never built: nothing says what it includes
        h = hashlib.sha256(version.encode() + config + " ".join(words).encode())
        for d in deps[obj]:
            h.update(d.encode() + digest(d if os.path.isabs(d) else os.path.join(BUILD, d)).encode())
        return h.hexdigest()

    os.makedirs(CACHE, exist_ok=True)

    def check(f):
        k = key(f)
        if k and os.path.exists(os.path.join(CACHE, k)):
            return f, [], ""
        p = run(["clang-tidy", "-p", BUILD, "--quiet", f])
        found = []
        for line in p.stdout.splitlines():
            m = FINDING.match(line)
            if m:
                path = os.path.relpath(m.group(1), ROOT) if os.path.isabs(m.group(1)) else m.group(1)
                found.append(f"{path}:{m.group(2)}:{m.group(3)}: {m.group(5)}".replace(
                    ",-warnings-as-errors]", "]"))
        trouble = "" if p.returncode == 0 or found else (p.stderr.strip().splitlines() or ["?"])[-1]
        if k and not found and not trouble:
            open(os.path.join(CACHE, k), "w").close()
        return f, found, trouble

    jobs = int(os.environ.get("TIDY_JOBS") or os.cpu_count() or 2)
    findings, troubles = set(), []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for f, found, trouble in pool.map(check, files):
            findings.update(found)
            if trouble:
                troubles.append(f"{f}: clang-tidy could not check it: {trouble}")
    for line in sorted(findings):
        print(line)
    for line in troubles:
        print(line)
    for f in missing:
        print(f"{f}: not in the default preset's compile commands, so not checked")
    if findings or troubles:
        print(f"tidy: {len(findings)} finding(s) in {len(files)} files", file=sys.stderr)
        return 1
    print(f"tidy: {len(files)} files clean")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
