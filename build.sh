#!/usr/bin/env bash
# ./build.sh run      installs what is missing, builds, lays out the program folder and starts the program
# ./build.sh test     installs what is missing, builds and runs every test (plain, sanitizers, fuzz seeds)
# ./build.sh ci-time  runs the test steps on a fresh clone held to 2 cores with an empty compiler cache
#                     and prints the time of each step
set -euo pipefail
cd "$(dirname "$0")"
LC_NUMERIC=C  # a decimal point in the step times

PACKAGES=(build-essential cmake ninja-build ccache pkg-config clang clang-format libclang-rt-14-dev lld
  qt6-base-dev qt6-declarative-dev libcurl4-openssl-dev libpcre2-dev zlib1g-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  unicode-data icu-devtools zip unzip python3 openssl ca-certificates lua5.4 tzdata
  qt6-webengine-dev qt6-webchannel-dev libespeak-ng-dev espeak-ng-data libpcaudio-dev fonts-wqy-microhei
  qt6-translations-l10n xvfb libxcb1-dev libxcb-xtest0-dev libglib2.0-bin qt6-image-formats-plugins libgif-dev)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "sudo is not installed: as root, run  apt-get install ${missing[*]}" >&2
      exit 1
    fi
    sudo="sudo"
  fi
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

jobs() { nproc 2>/dev/null || echo 2; }

build() { # preset
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$(jobs)"
}

seconds() { # 1m2.345s -> 62.345
  local m=${1%%m*} s=${1#*m}
  awk -v m="$m" -v s="${s%s}" 'BEGIN { printf "%.2f", m * 60 + s }'
}

# step NAME COMMAND...: one step of the test run. With QUENDA_STEP_TIMES set,
# appends "NAME|wall|user|system|processes" to that file (processes when perf
# can count them).
step() {
  local name=$1
  shift
  echo "== $name"
  if [ -z "${QUENDA_STEP_TIMES:-}" ]; then
    "$@"
    return
  fi
  local t0=$EPOCHREALTIME before after counts processes=""
  before=$(mktemp)
  after=$(mktemp)
  counts=$(mktemp)
  times >"$before"
  if perf stat -x, -o /dev/null -e sched:sched_process_exec true 2>/dev/null; then
    perf stat -x, -o "$counts" -e sched:sched_process_exec -- "$@"
    processes=$(awk -F, '/sched_process_exec/ { print $1 }' "$counts")
  else
    "$@"
  fi
  times >"$after"
  local wall u0 s0 u1 s1
  wall=$(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
  read -r u0 s0 < <(tail -n 1 "$before")
  read -r u1 s1 < <(tail -n 1 "$after")
  echo "$name|$wall|$(awk -v a="$(seconds "$u0")" -v b="$(seconds "$u1")" 'BEGIN { printf "%.2f", b - a }')|$(
    awk -v a="$(seconds "$s0")" -v b="$(seconds "$s1")" 'BEGIN { printf "%.2f", b - a }')|$processes" \
    >>"$QUENDA_STEP_TIMES"
  rm -f "$before" "$after" "$counts"
}

# The whole check of a change, step by step; the first step that fails ends it.
run_tests() {
  export CCACHE_BASEDIR="$PWD"
  # The plain tests run two to a processor: the engine's tests spend much of
  # their time waiting for the engine's processes and the loopback servers.
  # Under the sanitizers they keep the processors busy, one to a processor.
  local j t
  j=$(jobs)
  t=$((j * 2))
  step "packages (dpkg check)" ./build.sh install
  step "layers (includes go downwards)" python3 tools/check_layers.py
  step "format (clang-format, .clang-format)" tools/check_format.sh
  step "plain build (g++)" ./build.sh build default
  step "plain tests" ctest --preset default -j "$t" --timeout 300
  step "sanitizer build (clang: ASan, UBSan, fuzz targets)" ./build.sh build asan
  # Every seed still runs; the fresh inputs after them are a short check here
  # (FUZZ_SECONDS=60 ./build.sh test, or run-seeds.sh alone, searches longer).
  export FUZZ_SECONDS="${FUZZ_SECONDS:-3}"
  step "sanitizer tests and fuzz seeds" ctest --preset asan -j "$j" --timeout 600
  step "ThreadSanitizer build (threaded tests)" ./build.sh build tsan
  step "ThreadSanitizer tests" ctest --preset tsan -j "$j" --timeout 600
}

# The first two processors this process may run on.
two_cpus() {
  local list cpus=() parts part
  list=$(awk '/^Cpus_allowed_list/ { print $2 }' /proc/self/status)
  IFS=, read -ra parts <<<"$list"
  for part in "${parts[@]}"; do
    if [[ $part == *-* ]]; then
      cpus+=($(seq "${part%-*}" "${part#*-}"))
    else
      cpus+=("$part")
    fi
  done
  echo "${cpus[0]},${cpus[1]:-${cpus[0]}}"
}

ci_time() {
  local tmp cpus data status=0
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/quenda-ci-time-XXXXXX")
  git clone -q . "$tmp/quenda"
  if [ -n "$(git status --porcelain)" ]; then
    echo "note: timing the last commit; uncommitted changes are not in the clone"
  fi
  mkdir "$tmp/ccache"
  data=${QUENDA_TESTDATA:-}
  if [ -z "$data" ] && [ -d ../shared/testdata ]; then
    data=$(cd ../shared/testdata && pwd)
  fi
  cpus=$(two_cpus)
  echo "Timing ./build.sh test in $tmp/quenda on processors $cpus with an empty compiler cache"
  local t0=$EPOCHREALTIME before after
  before=$(mktemp)
  after=$(mktemp)
  times >"$before"
  CCACHE_DIR="$tmp/ccache" QUENDA_STEP_TIMES="$tmp/times" QUENDA_TESTDATA="$data" \
    taskset -c "$cpus" "$tmp/quenda/build.sh" test >"$tmp/log" 2>&1 || status=$?
  times >"$after"
  local u0 s0 u1 s1
  read -r u0 s0 < <(tail -n 1 "$before")
  read -r u1 s1 < <(tail -n 1 "$after")
  {
    printf '%-52s %9s %9s %9s %10s\n' step wall user system processes
    awk -F'|' '{ printf "%-52s %9.1f %9.1f %9.1f %10s\n", $1, $2, $3, $4, $5 }' "$tmp/times"
    printf '%-52s %9.1f %9.1f %9.1f\n' "whole run" \
      "$(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }')" \
      "$(awk -v a="$(seconds "$u0")" -v b="$(seconds "$u1")" 'BEGIN { print b - a }')" \
      "$(awk -v a="$(seconds "$s0")" -v b="$(seconds "$s1")" 'BEGIN { print b - a }')"
  } | tee "$tmp/table"
  rm -f "$before" "$after"
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$tmp/log"
    echo "the test run failed (exit $status); its log: $tmp/log"
    return "$status"
  fi
  echo "seconds; the table is kept in $tmp/table"
  rm -rf "$tmp/quenda" "$tmp/ccache" "$tmp/times"
}

case "${1:-}" in
  run)
    install_missing
    build default
    exec ./build/bin/quenda "${@:2}"
    ;;
  test)
    run_tests
    ;;
  ci-time)
    ci_time
    ;;
  install) # the steps of the test run
    install_missing
    ;;
  build)
    build "$2"
    ;;
  *)
    sed -n '2,5p' "$0"
    exit 2
    ;;
esac
