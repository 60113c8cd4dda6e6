#!/usr/bin/env bash
# ./build.sh run   installs what is missing, builds, lays out the program folder and starts the program
# ./build.sh test  installs what is missing, builds and runs every test (plain, sanitizers, fuzz smoke)
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev lld
  qt6-base-dev qt6-declarative-dev libcurl4-openssl-dev libpcre2-dev zlib1g-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  unicode-data icu-devtools zip unzip python3 openssl ca-certificates lua5.4 tzdata
  qt6-webengine-dev qt6-webchannel-dev libespeak-ng-dev libpcaudio-dev espeak-ng-data fonts-wqy-microhei)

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

case "${1:-}" in
  run)
    install_missing
    build default
    exec ./build/bin/quenda "${@:2}"
    ;;
  test)
    install_missing
    export CCACHE_BASEDIR="$PWD"
    build default
    ctest --preset default -j "$(jobs)" --timeout 300
    echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
    build asan
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --preset asan -j "$(jobs)" --timeout 600
    echo "== ThreadSanitizer (scripts and script threads over the shared global script, speech threads, page calls from workers)"
    # Only tests whose locks are visible to the sanitizer: Qt's own mutexes
    # live in the uninstrumented Qt library, so the script threads (QThreads)
    # need the few suppressions of tests/tsan.supp, which name Qt internals
    # only. The registry's tests start the local HTTP server with fork.
    tsan_tests="test_script_engine_run_threads test_platform_handletable test_script_host_doscript
      test_script_host_stress test_script_host_scriptcache test_script_host_scriptmanage
      test_script_host_extension test_script_host_pagefuncs test_platform_speech test_reader_text2speech
      test_script_host_webbridge test_script_host_hostfunctions test_script_host_plugins"
    cmake --preset tsan >/dev/null
    # shellcheck disable=SC2086
    cmake --build --preset tsan -j "$(jobs)" --target $tsan_tests
    for t in $tsan_tests; do
      TSAN_OPTIONS="halt_on_error=1 die_after_fork=0 suppressions=$PWD/tests/tsan.supp" ./build-tsan/tests/bin/$t
    done
    echo "== libFuzzer targets (each run over its seeds)"
    build fuzz
    ./tests/fuzz/run-seeds.sh build-fuzz/fuzz
    ;;
  *)
    sed -n '2,3p' "$0"
    exit 2
    ;;
esac
