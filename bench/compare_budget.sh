#!/usr/bin/env bash
# pellimo-cli --max-size against a skilled user with gifsicle, under the same size budget.
# Sets: large (8 photos of 4000 x 3000), hd (8 photos of 1920 x 1080), ball (30 frames of
# 640 x 480, a ball moving over a photo, made as bench/compare_optimize.sh makes it); all with
# -d 100. Budgets (M = 1,000,000): 2M and 5M for the photos, 500K and 1M for the ball.
# For each set and budget:
#   ours     pellimo-cli -d 100 --max-size B: its size, its choice (what it reports on
#            standard error), and its median wall time over RUNS runs against that of one
#            plain encode (pellimo-cli -d 100), runs interleaved, both pinned to CORES.
#   gifsicle the plain file through gifsicle -O3 --lossy=L [--resize WxH] [--colors C] for
#            L in 0 10 20 40 60 80 120 160 200, the canvas times 1, 3/4, 1/2, 1/3, 1/4 and C in
#            none (the plain file's own local palettes; --colors 256 makes one global
#            palette), 256, 128, 64, JOBS encodes at a time. Of each (resize, colors) the
#            largest file within the budget is a candidate; the best candidates by SSIM and
#            by PSNR are shown.
# Quality, the same for every file: ffmpeg decodes the GIF (resampled to 1 frame per second,
# so that a maker that merges equal frames is judged frame for frame), scales it back to the
# source size with swscale's lanczos (flags lanczos+accurate_rnd, in RGB; no-op at full size),
# and compares with the source PNGs: ssim filter "All" (mean over frames of the R, G, B
# SSIM) and psnr filter "average" (error pooled over all frames and channels).
# The target: ours within the budget, SSIM and PSNR at least the best candidate's, wall time
# at most 3x the plain encode's.
#   bench/compare_budget.sh [RUNS] [SETS]
#     RUNS default 3; SETS a comma-separated list of hd, ball, large (default hd,ball,large).
#   CORES=list  the cores for the timed runs (taskset -c, default 0-3); JOBS=N (default 6)
#   PELLIMO_CLI=path runs that pellimo-cli instead of this tree's.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/moving_subject.sh
source bench/moving_subject.sh
runs=${1:-3}
sets=${2:-hd,ball,large}
cores=${CORES:-0-3}
jobs=${JOBS:-6}

tools/install-deps.sh --bench
cmake --preset release >/dev/null
cmake --build --preset release --target pellimo-cli >/dev/null
cli=${PELLIMO_CLI:-$PWD/build-release/app/cli/pellimo-cli}
convert=/usr/bin/convert

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mapfile -t photos < <(ls /usr/share/wallpapers/*/contents/images/2560x1600.jpg | sort)
fit() {  # fit SIZE COUNT DIR: photos fitted to SIZE as DIR/NN.png (PNG24)
  local size=$1 count=$2 dir=$3 i
  mkdir -p "$dir"
  for ((i = 0; i < count; i++)); do
    $convert "${photos[i % ${#photos[@]}]}" $( ((i >= ${#photos[@]})) && echo -flop ) \
      -resize "$size^" -gravity center -extent "$size" -type TrueColor \
      "PNG24:$dir/$(printf %02d "$i").png"
  done
}

make_ball() {  # make_ball DIR
  make_moving_subject "$1" "${photos[0]}"
}

bytes() {  # bytes 2M | 500K: the budget in bytes
  local n=${1%[KM]}
  case $1 in *M) echo $((n * 1000000)) ;; *K) echo $((n * 1000)) ;; *) echo "$n" ;; esac
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
wall() {  # wall COMMAND...: its wall time in seconds, pinned to $cores
  /usr/bin/time -f '%e' -o "$work/time" taskset -c "$cores" "$@" >/dev/null 2>"$work/err" ||
    { cat "$work/err" >&2; exit 1; }
  cat "$work/time"
}

# quality GIF DIR W H: "SSIM PSNR FRAMES" of GIF scaled to W x H against DIR/NN.png
quality() {
  local log
  log=$(ffmpeg -hide_banner -nostdin -threads 1 -filter_threads 1 -i "$1" \
    -framerate 1 -i "$2/%02d.png" -lavfi \
    "[0:v]fps=1,format=rgb24,scale=$3:$4:flags=lanczos+accurate_rnd,setpts=N/TB[a];
     [1:v]format=rgb24,setpts=N/TB[b];[a]split[a1][a2];[b]split[b1][b2];
     [a1][b1]ssim[o];[a2][b2]psnr,nullsink" -map '[o]' -f null - 2>&1)
  echo "$(sed -n 's/.*SSIM.*All:\([0-9.]*\).*/\1/p' <<<"$log" | tail -1)" \
    "$(sed -n 's/.*PSNR.*average:\([0-9.inf]*\).*/\1/p' <<<"$log" | tail -1)" \
    "$(tr '\r' '\n' <<<"$log" | sed -n 's/^frame= *\([0-9]*\).*/\1/p' | tail -1)"
}
export -f quality

# encode PLAIN OUT L W H C: one gifsicle candidate (W H "-" for the plain size, C "-" for none)
encode() {
  local args=(-O3 "--lossy=$3")
  [[ $4 != - ]] && args+=(--resize "$4x$5")
  [[ $6 != - ]] && args+=(--colors "$6")
  gifsicle "${args[@]}" "$1" -o "$2" 2>/dev/null
}
export -f encode

run_set() {  # run_set NAME BUDGET...
  local name=$1; shift
  local dir=$work/$name budgets=("$@")
  case $name in
    hd) fit 1920x1080 8 "$dir" ;;
    large) fit 4000x3000 8 "$dir" ;;  # upscaled from the 2560 x 1600 files
    ball) make_ball "$dir" ;;
  esac
  mapfile -t frames < <(ls "$dir"/[0-9][0-9].png)
  local w h
  read -r w h < <($convert "${frames[0]}" -format '%w %h\n' info:)
  local plain=$work/$name-plain.gif b r
  # Timed runs, interleaved so that both see the same load.
  local tPlain="" ; declare -A tMax=()
  for ((r = 0; r < runs; r++)); do
    tPlain+="$(wall "$cli" -q -o "$plain" -d 100 "${frames[@]}")"$'\n'
    for b in "${budgets[@]}"; do
      tMax[$b]+="$(wall "$cli" -q -o "$work/$name-ours-$b.gif" -d 100 --max-size "$b" "${frames[@]}")"$'\n'
    done
  done
  tPlain=$(printf '%s' "$tPlain" | median)
  # The sweep: every (lossy, resize, colors) of the plain file, JOBS at a time.
  local sweep=$work/$name-sweep
  mkdir -p "$sweep"
  local f
  for f in 1/1 3/4 1/2 1/3 1/4; do
    local rw=$((w * ${f%/*} / ${f#*/})) rh=$((h * ${f%/*} / ${f#*/}))
    local c l
    for c in - 256 128 64; do
      for l in 0 10 20 40 60 80 120 160 200; do
        if [[ $f == 1/1 ]]; then
          echo "$plain $sweep/${w}x${h}_c${c}_l$l.gif $l - - $c"
        else
          echo "$plain $sweep/${rw}x${rh}_c${c}_l$l.gif $l $rw $rh $c"
        fi
      done
    done
  done | xargs -P "$jobs" -L 1 bash -c 'encode "$@"' _

  echo "== $name: ${#frames[@]} frames of $w x $h, plain file $(stat -c %s "$plain") bytes," \
    "plain encode ${tPlain} s (median of $runs, taskset -c $cores)"
  for b in "${budgets[@]}"; do
    local limit ours=$work/$name-ours-$b.gif
    limit=$(bytes "$b")
    # Ours once more without -q, for its report of what it chose.
    local choice
    choice=$("$cli" -o "$ours" -d 100 --max-size "$b" "${frames[@]}" 2>&1 >/dev/null | tr '\r' '\n' |
      grep -v '^$' | tail -1)
    local tOurs
    tOurs=$(printf '%s' "${tMax[$b]}" | median)
    # Candidates: for each (resize, colors), the largest file within the budget.
    local cands=()
    local key
    for key in $(ls "$sweep" | sed 's/_l[0-9]*\.gif$//' | sort -u); do
      local best="" bestSize=0 g s
      for g in "$sweep/${key}"_l*.gif; do
        s=$(stat -c %s "$g")
        if ((s <= limit && s > bestSize)); then best=$g; bestSize=$s; fi
      done
      [[ -n $best ]] && cands+=("$best")
    done
    local qdir=$work/$name-q-$b
    mkdir -p "$qdir"
    for g in "$ours" "${cands[@]}"; do echo "$g"; done |
      xargs -P "$jobs" -I{} bash -c 'quality "$1" "$2" "$3" "$4" >"$5/$(basename "$1").q"' _ {} "$dir" "$w" "$h" "$qdir"
    local oSsim oPsnr oFrames
    read -r oSsim oPsnr oFrames <"$qdir/$(basename "$ours").q"
    echo "-- budget $b ($limit bytes): ${#cands[@]} gifsicle candidates (largest within budget per resize x colors)"
    printf '   %-28s %10s %8s %7s %7s\n' "gifsicle candidate" bytes SSIM PSNR frames
    local bs="" bsSsim=-1 bsPsnr=0 bp="" bpSsim=0 bpPsnr=-1
    for g in "${cands[@]}"; do
      local q1 q2 q3 label
      read -r q1 q2 q3 <"$qdir/$(basename "$g").q"
      label=$(basename "$g" .gif | sed 's/_c-/ colors=none/; s/_c\([0-9]*\)/ colors=\1/; s/_l/ lossy=/')
      printf '   %-28s %10d %8.5f %7.2f %7s\n' "$label" "$(stat -c %s "$g")" "$q1" "$q2" "$q3"
      if (($(echo "$q1 > $bsSsim" | bc -l))); then bs="$label $(stat -c %s "$g") B"; bsSsim=$q1; bsPsnr=$q2; fi
      if (($(echo "$q2 > $bpPsnr" | bc -l))); then bp="$label $(stat -c %s "$g") B"; bpSsim=$q1; bpPsnr=$q2; fi
    done
    local oSize ratio
    oSize=$(stat -c %s "$ours")
    ratio=$(echo "$tOurs / $tPlain" | bc -l)
    printf '   ours: %d bytes, SSIM %.5f, PSNR %.2f, %s frames; chose: %s\n' "$oSize" "$oSsim" "$oPsnr" "$oFrames" "$choice"
    printf '   ours: --max-size %.3f s, plain %.3f s, ratio %.2f\n' "$tOurs" "$tPlain" "$ratio"
    printf '   best gifsicle by SSIM: %s, SSIM %.5f PSNR %.2f\n' "$bs" "$bsSsim" "$bsPsnr"
    printf '   best gifsicle by PSNR: %s, SSIM %.5f PSNR %.2f\n' "$bp" "$bpSsim" "$bpPsnr"
    local ok=()
    ((oSize <= limit)) && ok+=(size:yes) || ok+=(size:NO)
    (($(echo "$oSsim >= $bsSsim" | bc -l))) && ok+=(ssim:yes) || ok+=(ssim:NO)
    (($(echo "$oPsnr >= $bpPsnr" | bc -l))) && ok+=(psnr:yes) || ok+=(psnr:NO)
    (($(echo "$ratio <= 3" | bc -l))) && ok+=(time:yes) || ok+=(time:NO)
    echo "   target: ${ok[*]}"
  done
  echo
  rm -rf "$dir" "$sweep" "$work/$name"-*
}

for set in ${sets//,/ }; do
  case $set in
    hd | large) run_set "$set" 2M 5M ;;
    ball) run_set ball 500K 1M ;;
    *) echo "unknown set: $set" >&2; exit 2 ;;
  esac
done
exit 0
