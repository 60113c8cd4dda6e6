#!/usr/bin/env bash
# Fails when a C++ file of the tree differs from what clang-format makes of it
# with the committed .clang-format; names the files. ./tools/check_format.sh --fix rewrites them.
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$format" ]; then
  echo "clang-format is not installed: ./build.sh install puts it in" >&2
  exit 1
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 20 "$format" -i
  exit 0
fi
differ=$(printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 20 "$format" --dry-run 2>&1 |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
if [ -n "$differ" ]; then
  echo "These files are not formatted as .clang-format says (./tools/check_format.sh --fix formats them):" >&2
  echo "$differ" >&2
  exit 1
fi
echo "${#files[@]} files formatted"
