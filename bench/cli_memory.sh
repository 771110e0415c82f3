#!/usr/bin/env bash
# Peak memory and wall time of pellimo-cli as the frame count grows: 8, 32, 96 and 200
# photos of 1920 x 1080, and 8 of 4000 x 3000, each run under /usr/bin/time -v (maximum
# resident set size). The batch command streams its frames, so the peak should stay flat as
# the count grows. Also times 96 frames on 1 and 2 threads, pinned alike with taskset.
#
#   bench/cli_memory.sh [CLI [PEER_CLI]]
#
# CLI defaults to build-release/app/cli/pellimo-cli (built here); PEER_CLI, another build of
# the command (say of an older commit), is measured the same way beside it when given.
# Inputs are made once in ${PELLIMO_BENCH_INPUTS:-/tmp/pellimo-cli-memory}: photos from
# Debian's wallpapers when installed, otherwise ImageMagick plasma pictures.
set -euo pipefail
cd "$(dirname "$0")/.."
convert=/usr/bin/convert

if [[ $# -ge 1 ]]; then
  cli=$1
else
  tools/install-deps.sh --bench
  cmake --preset release >/dev/null
  cmake --build --preset release --target pellimo-cli >/dev/null
  cli=build-release/app/cli/pellimo-cli
fi
peer=${2:-}

inputs=${PELLIMO_BENCH_INPUTS:-/tmp/pellimo-cli-memory}
mkdir -p "$inputs"
mapfile -t photos < <(ls /usr/share/wallpapers/*/contents/images/2560x1600.jpg 2>/dev/null |
  sort | head -8 || true)
make_input() {  # make_input SIZE INDEX OUT
  if [[ -s $3 ]]; then return; fi
  if ((${#photos[@]} > 0)); then
    "$convert" "${photos[$2 % ${#photos[@]}]}" -resize "$1^" -gravity center -extent "$1" \
      -quality 90 "$3"
  else
    "$convert" -size "$1" -seed "$2" plasma:fractal -quality 90 "$3"
  fi
}
for i in 0 1 2 3 4 5 6 7; do
  make_input 1920x1080 "$i" "$inputs/hd$i.jpg"
  make_input 4000x3000 "$i" "$inputs/big$i.jpg"
done

# list PREFIX COUNT: a name list of COUNT frames cycling through the 8 pictures.
list() {
  local file=$inputs/$1-$2.txt i
  for ((i = 0; i < $2; i++)); do echo "$inputs/$1$((i % 8)).jpg"; done >"$file"
  echo "$file"
}

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# run CLI PREFIX COUNT [TASKSET_CPUS [THREADS]]: prints "peak_MB wall_s"
run() {
  local cli=$1 names pin=() log=$out/time.txt
  names=$(list "$2" "$3")
  if [[ -n ${4:-} ]]; then pin=(taskset -c "$4"); fi
  /usr/bin/time -v -o "$log" "${pin[@]}" "$cli" -q -o "$out/out.gif" "@$names"
  awk -F': ' '/Maximum resident set size/ { kb = $2 }
    /Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0;
      for (i = 1; i <= n; i++) s = s * 60 + t[i] }
    END { printf "%.0f %.2f\n", kb / 1024, s }' "$log"
}

label() { [[ $1 == "$cli" ]] && echo "this build" || echo "peer"; }
clis=("$cli")
if [[ -n $peer ]]; then clis+=("$peer"); fi
echo "this build: $cli"
if [[ -n $peer ]]; then echo "peer:       $peer"; fi
printf '%-12s %10s %8s %9s\n' "command" "frames" "peak MB" "wall s"
for c in "${clis[@]}"; do
  for n in 8 32 96 200; do
    read -r mb s < <(run "$c" hd "$n")
    printf '%-12s %10s %8s %9s\n' "$(label "$c")" "$n x 1080p" "$mb" "$s"
  done
  read -r mb s < <(run "$c" big 8)
  printf '%-12s %10s %8s %9s\n' "$(label "$c")" "8 x 12 MP" "$mb" "$s"
done

# Threads: the same 96 frames on one core and on two, pinned alike; with a peer, each
# setting runs both commands back to back and gives the ratio of their wall times.
echo
printf '%-12s %10s %8s %9s %12s\n' "command" "cores" "peak MB" "wall s" "this / peer"
for cpus in 0 0,1; do
  read -r mb s < <(run "$cli" hd 96 "$cpus")
  ratio=
  if [[ -n $peer ]]; then
    read -r peer_mb peer_s < <(run "$peer" hd 96 "$cpus")
    ratio=$(awk -v a="$s" -v b="$peer_s" 'BEGIN { printf "%.2f", a / b }')
  fi
  printf '%-12s %10s %8s %9s %12s\n' "this build" "$cpus" "$mb" "$s" "$ratio"
  if [[ -n $peer ]]; then
    printf '%-12s %10s %8s %9s\n' "peer" "$cpus" "$peer_mb" "$peer_s"
  fi
done
