#!/usr/bin/env bash
# Fails when a C++ file of the project differs from what the repository's .clang-format makes
# of it, naming each file; `clang-format -i FILE` fixes one.
set -euo pipefail
cd "$(dirname "$0")/../.."
mapfile -t files < <(git ls-files '*.h' '*.cpp')
report="$(printf '%s\0' "${files[@]}" | xargs -0 -P 2 -n 40 clang-format --dry-run --Werror 2>&1 || true)"
mapfile -t bad < <(grep -oE '^[^:]+:[0-9]+:[0-9]+: (error|warning)' <<<"$report" | cut -d: -f1 | sort -u)
if [ ${#bad[@]} -gt 0 ]; then
  for f in "${bad[@]}"; do echo "$f: not formatted (fix: clang-format -i $f)"; done
  echo "format: ${#bad[@]} file(s) need clang-format" >&2
  exit 1
fi
echo "format: ${#files[@]} files formatted"
