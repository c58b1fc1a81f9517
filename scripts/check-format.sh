#!/usr/bin/env bash
# Fails, listing the files, when a tracked C++ file differs from what the committed
# .clang-format gives. Generated and third-party files are never tracked under these names; if
# some are added, list them in `excluded` so that their own style is kept.
# Fix with: git ls-files '*.cpp' '*.h' | xargs clang-format -i
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
excluded=(':(exclude,glob)**/third_party/**' ':(exclude,glob)**/generated/**')
mapfile -t files < <(git ls-files -- '*.cpp' '*.h' "${excluded[@]}")
# One clang-format run over every file (it goes on past the first that differs); its messages
# name each file that differs.
status=0
report=$(printf '%s\0' "${files[@]}" | xargs -0 -r clang-format --dry-run --Werror 2>&1) || status=$?
mapfile -t differ < <(grep -oE '^[^:]+:[0-9]+:[0-9]+: (error|warning): code should be clang-formatted' <<<"$report" |
  cut -d: -f1 | sort -u)
if [ ${#differ[@]} -gt 0 ]; then
  echo "These files differ from .clang-format ($(clang-format --version)):" >&2
  printf '    %s\n' "${differ[@]}" >&2
  echo "Format them with: clang-format -i FILE..." >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  # clang-format failed without naming a file that differs (no clang-format, a bad style file).
  echo "$report" >&2
  echo "clang-format failed (exit status $status)" >&2
  exit 1
fi
echo "clang-format: ${#files[@]} files match .clang-format"
