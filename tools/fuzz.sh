#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# and runs one of them for a number of seconds on a working copy of its corpus.
#   tools/fuzz.sh TARGET [SECONDS] [extra libFuzzer flags...]
# Runs in fork mode, so a crash, timeout or out-of-memory is written to fuzz/out/<target>/crashes/
# and fuzzing goes on. Afterwards:
#   - replay one file:  build-fuzz/fuzz/fuzz_<target> FILE
#   - keep a fixed one: copy it to fuzz/regressions/<target>/<what-it-showed>
#   - fold new coverage into the committed corpus:
#       build-fuzz/fuzz/fuzz_<target> -merge=1 fuzz/corpus/<target> fuzz/out/<target>/corpus
set -euo pipefail
cd "$(dirname "$0")/.."
target=$1
seconds=${2:-600}
shift $(( $# >= 2 ? 2 : 1 ))

command -v clang++ >/dev/null || tools/install-deps.sh --test
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target "fuzz_$target"

work=fuzz/out/$target
mkdir -p "$work/corpus" "$work/crashes"
cp -n fuzz/corpus/"$target"/* "$work/corpus/" 2>/dev/null || true
dict=()
[[ -f fuzz/$target.dict ]] && dict=(-dict="../../$target.dict")
cd "$work"
# A 10 s timeout: a small input that takes seconds is a decompression bomb to bound.
ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1 \
  ../../../build-fuzz/fuzz/"fuzz_$target" corpus -fork=1 -ignore_crashes=1 -ignore_timeouts=1 \
  -ignore_ooms=1 -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=10 \
  -artifact_prefix=crashes/ "${dict[@]}" "$@" 2>&1 | tee -a run.log
