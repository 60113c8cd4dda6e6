#!/bin/bash
# The site rule's catalogue step (bench/siterule/) in the engine, with the
# script library, and in Python's re: the median time of RUNS runs of each
# (default 5) and the result, which must agree.
#   bench/run-siterule.sh [build-folder]     (default: build)
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
bench=$build/bench/bench_scriptlibrary
if [ ! -x "$bench" ]; then
  echo "bench_scriptlibrary not found at $bench (build it)" >&2
  exit 1
fi
engine=$("$bench" --benchmark_filter=BM_SiteRuleCatalogue --benchmark_repetitions="${RUNS:-5}" \
  --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null | grep '_median')
engine_ms=$(echo "$engine" | cut -d, -f3)
engine_result=$(echo "$engine" | cut -d, -f8 | tr -d '"')
read -r python_ms _ python_result <<<"$(python3 "$here/siterule/catalogue.py")"
printf '%-10s %12s %12s   %s\n' step engine python result
note=$engine_result
status=0
if [ "$engine_result" != "$python_result" ]; then
  note="MISMATCH: engine=$engine_result python=$python_result"
  status=1
fi
printf '%-10s %10.3fms %10.3fms   %s\n' catalogue "$engine_ms" "$python_ms" "$note"
exit $status
