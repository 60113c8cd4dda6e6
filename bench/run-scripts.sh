#!/bin/bash
# Times the programs of bench/scripts/ side by side: each in the engine
# (through qdscript), in Lua 5.4 and in Python 3, one after the other in
# every round, so that the three share the machine's state. A time is the
# CPU seconds (user + system) of the whole process, the median of RUNS rounds
# (default 3); a ratio is the median of the rounds' ratios. All three must
# print the same result. Pin it to one core for steady figures:
#   taskset -c 4 bench/run-scripts.sh [build-folder]     (default: build)
# QDSCRIPT, LUA and PYTHON name other interpreters (default: Debian's
# lua5.4 and /usr/bin/python3).
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
qdscript=${QDSCRIPT:-$build/bin/qdscript}
lua=${LUA:-lua5.4}
python=${PYTHON:-/usr/bin/python3}
runs=${RUNS:-3}
if [ ! -x "$qdscript" ]; then
  echo "qdscript not found at $qdscript (build it, or set QDSCRIPT)" >&2
  exit 1
fi
declare -A runner=([js]="$qdscript" [lua]="$lua" [py]="$python")

# Runs one program; sets cpu (milliseconds) and out. False when it fails.
cpu=0
out=""
run_one() {
  local timing
  # The shell's own timer reports the child's user and system time.
  timing=$({ TIMEFORMAT='%3U %3S'; time "$@" >/tmp/run-scripts.$$ 2>&1; } 2>&1) || {
    out="failed: $(cat /tmp/run-scripts.$$)"
    return 1
  }
  out=$(cat /tmp/run-scripts.$$)
  local user=${timing% *} sys=${timing#* }
  cpu=$(( 10#${user/./} + 10#${sys/./} ))
}

median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
seconds() { printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)); }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", (b > 0 ? a / b : 0) }'; }

printf '%-10s %9s %9s %9s %9s %9s   %s\n' program engine lua python eng/py eng/lua result
status=0
log_sum=0
programs=0
for script in "$here"/scripts/*.js; do
  name=$(basename "$script" .js)
  declare -A times=() result=()
  py_ratios=() lua_ratios=()
  failed=""
  for _ in $(seq "$runs"); do
    declare -A round=()
    for lang in js lua py; do
      if ! run_one ${runner[$lang]} "$here/scripts/$name.$lang"; then
        failed="$lang $out"
        break 2
      fi
      round[$lang]=$cpu
      times[$lang]="${times[$lang]:-} $cpu"
      result[$lang]=$out
    done
    py_ratios+=("$(ratio "${round[js]}" "${round[py]}")")
    lua_ratios+=("$(ratio "${round[js]}" "${round[lua]}")")
  done
  if [ -n "$failed" ]; then
    printf '%-10s %s\n' "$name" "FAILED: $failed"
    status=1
    continue
  fi
  # shellcheck disable=SC2086
  js=$(median ${times[js]}) lu=$(median ${times[lua]}) py=$(median ${times[py]})
  rp=$(median "${py_ratios[@]}") rl=$(median "${lua_ratios[@]}")
  note=${result[js]}
  if [ "${result[js]}" != "${result[lua]}" ] || [ "${result[js]}" != "${result[py]}" ]; then
    note="MISMATCH: engine=${result[js]} lua=${result[lua]} python=${result[py]}"
    status=1
  fi
  printf '%-10s %8ss %8ss %8ss %9.2f %9.2f   %s\n' "$name" "$(seconds "$js")" "$(seconds "$lu")" "$(seconds "$py")" \
    "$rp" "$rl" "$note"
  log_sum=$(awk -v s="$log_sum" -v r="$rl" 'BEGIN { printf "%.6f", s + (r > 0 ? log(r) : 0) }')
  programs=$((programs + 1))
done
rm -f /tmp/run-scripts.$$
if [ "$programs" -gt 0 ]; then
  awk -v s="$log_sum" -v n="$programs" 'BEGIN { printf "geometric mean of engine / Lua: %.2f\n", exp(s / n) }'
fi
exit $status
