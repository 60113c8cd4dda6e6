#!/usr/bin/env bash
# Runs libFuzzer targets over their seed folders (tests/fuzz/seeds/<name>/)
# and then for a few seconds of fresh inputs: any sanitizer report (a crash,
# a leak, undefined behaviour) fails the run. A unit may take a minute: the
# sanitizers slow the 1 MB seeds tenfold on a busy machine; an endless one still fails.
#   run-seeds.sh FOLDER      every fuzz_* target in FOLDER
#   run-seeds.sh TARGET...   the given targets
set -euo pipefail
seeds="$(cd "$(dirname "$0")" && pwd)/seeds"
# Ours come last so that they win over anything inherited.
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}halt_on_error=1:print_stacktrace=1"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1"
targets=()
for arg in "$@"; do
  if [ -d "$arg" ]; then
    for f in "$arg"/fuzz_*; do
      [ -x "$f" ] && targets+=("$f")
    done
  else
    targets+=("$arg")
  fi
done
status=0
for f in "${targets[@]}"; do
  name=$(basename "$f")
  corpus=$(mktemp -d)
  [ -d "$seeds/$name" ] && cp -r "$seeds/$name"/. "$corpus"/
  echo "-- $name"
  if ! "$f" -max_total_time="${FUZZ_SECONDS:-10}" -rss_limit_mb=2048 -timeout=60 "$corpus" >"$corpus.log" 2>&1; then
    tail -n 40 "$corpus.log"
    status=1
  fi
  rm -rf "$corpus" "$corpus.log"
done
exit $status
