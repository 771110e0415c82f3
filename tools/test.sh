#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: once as a normal build with
# warnings as errors, once under AddressSanitizer and UndefinedBehaviorSanitizer. Checks the
# layout of the C++ sources against .clang-format first.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh --test
tools/check-format.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs"
ctest --preset ci -j "$jobs"

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --preset asan -j "$jobs"
