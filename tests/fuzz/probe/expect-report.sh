#!/usr/bin/env bash
# expect-report.sh RUNNER TARGET PATTERN: the seed runner must fail on TARGET
# and show the sanitizer's report (PATTERN).
set -uo pipefail
runner=$(realpath "$1")
target=$(realpath "$2")
# The crash file that libFuzzer writes goes to a folder of its own.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
output=$(cd "$work" && FUZZ_SECONDS=1 "$runner" "$target" 2>&1)
status=$?
if [ "$status" -eq 0 ]; then
  echo "$output"
  echo "the seed runner passed a target whose report it should have failed on"
  exit 1
fi
if ! grep -q -- "$3" <<<"$output"; then
  echo "$output"
  echo "the seed runner failed without the expected report: $3"
  exit 1
fi
echo "failed as expected on: $3"
