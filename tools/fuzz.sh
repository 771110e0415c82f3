#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# and runs one of them for a number of seconds on a copy of its corpus. New crash files land
# in fuzz/out/<target>/; copy a fixed one into fuzz/regressions/<target>/.
#   tools/fuzz.sh TARGET [SECONDS] [extra libFuzzer flags...]
set -euo pipefail
cd "$(dirname "$0")/.."
target=$1
seconds=${2:-600}
shift $(( $# >= 2 ? 2 : 1 ))

tools/install-deps.sh --test
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DENABLE_SANITIZERS=ON -DPELLIMO_BUILD_FUZZERS=ON -DPELLIMO_BUILD_UI=OFF \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build build-fuzz --target "fuzz_$target"

work=fuzz/out/$target
mkdir -p "$work/corpus" "$work/crashes"
cp -n fuzz/corpus/"$target"/* "$work/corpus/" 2>/dev/null || true
ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1 \
  build-fuzz/fuzz/"fuzz_$target" "$work/corpus" -max_total_time="$seconds" \
  -rss_limit_mb=4096 -timeout=10 -artifact_prefix="$work/crashes/" -print_final_stats=1 "$@"
