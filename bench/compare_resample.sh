#!/usr/bin/env bash
# frames::Resampler (area averaging, cleared where at least half is cleared) and
# frames::LanczosResampler (Lanczos-3, the area average's pixels near cleared ones) against
# libswscale, pixman and stb's resizer, each with the same cleared-or-opaque rule applied to
# its output (bench/resample_peers.h), on photos from Debian's wallpaper packages:
#   quality: bench/resample_quality for each photo and reduction: PSNR and SSIM against the
#     exact area average (double precision, unrounded) and against ImageMagick's Lanczos,
#     the largest difference from the exact average rounded, and with cleared shapes the
#     output pixels cleared against the rule and the PSNR of the opaque ones, all of them and
#     those beside cleared pixels;
#   speed: bench/resample_bench on one thread pinned to one core, the median of RUNS
#     repetitions in random order, so that every resampler meets the same load of a shared
#     machine, with the ratio to frames::Resampler on the same reduction.
#   bench/compare_resample.sh [RUNS]   RUNS default 9
#   PELLIMO_BUILD_DIR=dir builds there instead of build-release; PELLIMO_BENCH_CPU=n pins
#   the benchmark to core n (default 0).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-9}
build=${PELLIMO_BUILD_DIR:-build-release}
cpu=${PELLIMO_BENCH_CPU:-0}

tools/install-deps.sh --bench
# The peers' development files serve this comparison only: the program does not use them.
missing=()
for p in libswscale-dev libpixman-1-dev libstb-dev; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' ||
    missing+=("$p")
done
if ((${#missing[@]} > 0)); then
  sudo=()
  [[ $(id -u) -ne 0 ]] && sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
fi
cmake --preset release -B "$build" >/dev/null
cmake --build "$build" --target pellimo_resample_bench resample_quality >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The 2560x1600 files of these photographs hold 3200 x 2000 pixels: reduced to 1920 x 1080
# they keep a camera's detail, enlarged to 4000 x 3000 they are smoother than a camera's own
# 12 megapixels. Volna's 5120 x 2880 photo needs only 4 % for 4000 x 3000.
walls=/usr/share/wallpapers
photos=(EveningGlow Path OneStandsOut Grey)
fit() {  # fit SOURCE SIZE OUT
  /usr/bin/convert "$1" -resize "$2^" -gravity center -extent "$2" -type TrueColor "png24:$3"
}
for name in "${photos[@]}"; do
  fit "$walls/$name/contents/images/2560x1600.jpg" 1920x1080 "$work/hd-$name.png"
done
fit "$walls/Volna/contents/images/5120x2880.jpg" 4000x3000 "$work/large-Volna.png"
for name in EveningGlow Path; do
  fit "$walls/$name/contents/images/2560x1600.jpg" 4000x3000 "$work/large-$name.png"
done

quality() {  # quality PHOTO WIDTH HEIGHT
  /usr/bin/convert "$1" -filter Lanczos -resize "$2x$3!" -type TrueColor "png24:$work/lanczos.png"
  "$build/bench/resample_quality" "$1" "$2" "$3" "$work/lanczos.png" | sed "s|$work/||"
  echo
}
echo "== Quality"
for name in "${photos[@]}"; do
  quality "$work/hd-$name.png" 960 540
  quality "$work/hd-$name.png" 640 360
  quality "$work/hd-$name.png" 823 463
done
for name in Volna EveningGlow Path; do
  quality "$work/large-$name.png" 2000 1500
  quality "$work/large-$name.png" 1000 750
done

echo "== Speed: one thread on core $cpu, medians of $runs repetitions in random order (ms)"
PELLIMO_BENCH_RESAMPLE_4000="$work/large-Volna.png" PELLIMO_BENCH_RESAMPLE_1080="$work/hd-Path.png" \
  taskset -c "$cpu" "$build/bench/pellimo_resample_bench" --benchmark_repetitions="$runs" \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_format=csv 2>/dev/null >"$work/speed.csv"
# Rows "BM_Resample/<reduction>/<resampler>_median",iterations,real_time,cpu_time,...
awk -F, '$1 ~ /_median"$/ {
    gsub(/"/, "", $1); split($1, part, "/"); sub(/_median$/, "", part[3])
    reduction[NR] = part[2]; name[NR] = part[3]; time[NR] = $4
    if (part[3] == "pellimo_area") ours[part[2]] = $4
  }
  END {
    for (r in name) {
      printf "%s %s %.2f %.2fx\n", reduction[r], name[r], time[r],
        time[r] / ours[reduction[r]]
    }
  }' "$work/speed.csv" | sort -k1,1r -k3,3n |
  awk '$1 != last { print $1; last = $1 } { printf "  %-26s %9s  %7s pellimo area\n", $2, $3, $4 }'
