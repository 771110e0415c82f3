#!/usr/bin/env bash
# Lossy compression, the moving subject and reduction against their peers, in one run:
#   lossy    pellimo-cli --lossy N (N = 0 2 4 6 8 10 15 20 30) against gifsicle --lossy=L
#            (L = 0 10 20 40 60 80 120 200, applied to our lossless file) on 8 photos of
#            1920 x 1080 and LARGE photos of 4000 x 3000: file size, PSNR, SSIM and blurred
#            PSNR from tools/gif_quality; then our size at gifsicle's SSIM, interpolated
#            linearly in SSIM on our curve, and the highest level of ours whose SSIM stays
#            within 0.005 of our lossless file's, with its size.
#   subject  the moving-subject set of bench/compare_optimize.sh (a ball over a photo, 30
#            frames of 640 x 480, delay 10): ImageMagick's -layers Optimize, gifski (default
#            quality, when it can run) and pellimo-cli -O with --lossy and --colors, size and
#            SSIM as bench/compare_optimize.sh measures it (ffmpeg's ssim filter, "All").
#   scale    frames::LanczosResampler (what --scale and --width use) and frames::Resampler
#            (the area average) against ImageMagick's
#            -filter Lanczos -resize: quality of the reduced pictures against the exact area
#            average (double precision), and against the source after both are enlarged
#            back with one common filter (ImageMagick -filter Lanczos, and Triangle);
#            speed on one thread pinned to one core: each Resample call of ours alone (thread
#            processor time and wall time, median of RUNS calls) against convert -limit
#            thread 1 reading an MPC file (memory-mapped pixels), with the wall time of the
#            same convert without -resize taken off, median of RUNS; the ratio is of wall
#            times (the kernel's processor time of the child convert, as Python's getrusage
#            reads it, came out above its wall time on one core on this machine: not used).
#   bench/compare_lossy.sh [PART] [RUNS] [LARGE]
#     PART lossy, subject, scale or all (default); RUNS default 5; LARGE default 8.
#   PELLIMO_BENCH_CORES=list (default 9-14) the cores the encoders and measurements run on,
#   PELLIMO_BENCH_JOBS=n (default 6) how many measurements at once, PELLIMO_BENCH_CPU=n
#   (default 13) the one core of the speed comparison.
# gifsicle comes from Debian (tools/install-deps.sh --bench); gifski is optional, as in
# bench/compare_optimize.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/moving_subject.sh
source bench/moving_subject.sh
part=${1:-all}
runs=${2:-5}
large_count=${3:-8}
cores=${PELLIMO_BENCH_CORES:-9-14}
jobs=${PELLIMO_BENCH_JOBS:-6}
cpu=${PELLIMO_BENCH_CPU:-13}

tools/install-deps.sh --bench
cmake --preset release >/dev/null
cmake --build --preset release --target pellimo-cli gif_quality pellimo_frames >/dev/null
cli=$PWD/build-release/app/cli/pellimo-cli
quality=$PWD/build-release/tools/gif_quality
convert=/usr/bin/convert
run() { taskset -c "$cores" "$@"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

want() { [[ $part == all || $part == "$1" ]]; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# throttle: waits while PELLIMO_BENCH_JOBS background jobs are running
throttle() { while (($(jobs -rp | wc -l) >= jobs)); do wait -n; done; }

walls=/usr/share/wallpapers
mapfile -t photos < <(ls "$walls"/*/contents/images/2560x1600.jpg | sort)
fit() {  # fit SOURCE SIZE OUT, as bench/compare_imagemagick.sh fits the photos
  $convert "$1" -resize "$2^" -gravity center -extent "$2" -type TrueColor "png24:$3"
}

# ---------------------------------------------------------------------------------------
lossy_set() {  # lossy_set NAME SIZE COUNT
  local name=$1 size=$2 count=$3 i n l dir=$work/$1
  mkdir -p "$dir"
  for ((i = 0; i < count; i++)); do
    fit "${photos[i % ${#photos[@]}]}" "$size" "$dir/$(printf %02d "$i").png" &
    throttle
  done
  wait
  local frames=("$dir"/[0-9][0-9].png)
  local levels=(0 2 4 6 8 10 15 20 30) gifsicle_levels=(0 10 20 40 60 80 120 200)
  # Ours one after another (each uses every core of the list), then gifsicle (one thread
  # each) and every quality measurement side by side.
  for n in "${levels[@]}"; do
    /usr/bin/time -f '%e' -o "$dir/ours-$n.time" taskset -c "$cores" "$cli" -q -o "$dir/ours-$n.gif" -d 100 \
      --lossy "$n" "${frames[@]}"
  done
  for l in "${gifsicle_levels[@]}"; do
    { /usr/bin/time -f '%e' -o "$dir/gifsicle-$l.time" taskset -c "$cores" gifsicle --lossy="$l" \
        "$dir/ours-0.gif" -o "$dir/gifsicle-$l.gif"
      run "$quality" "${frames[@]}" "$dir/gifsicle-$l.gif" >"$dir/gifsicle-$l.q"; } &
    throttle
  done
  for n in "${levels[@]}"; do
    run "$quality" "${frames[@]}" "$dir/ours-$n.gif" >"$dir/ours-$n.q" &
    throttle
  done
  wait
  echo "== lossy: $name ($count frames, delay 100)"
  printf '%-9s %5s %11s %7s %9s %7s %9s %7s\n' maker level bytes "/ N=0" "PSNR dB" SSIM "blur dB" "wall s"
  local base
  base=$(stat -c %s "$dir/ours-0.gif")
  : >"$dir/curves"
  for n in "${levels[@]}"; do
    read -r p s b <"$dir/ours-$n.q"
    printf '%-9s %5s %11d %7.3f %9.3f %7.4f %9.3f %7.2f\n' pellimo "$n" "$(stat -c %s "$dir/ours-$n.gif")" \
      "$(echo "$(stat -c %s "$dir/ours-$n.gif") / $base" | bc -l)" "$p" "$s" "$b" "$(cat "$dir/ours-$n.time")"
    echo "ours $n $(stat -c %s "$dir/ours-$n.gif") $s" >>"$dir/curves"
  done
  for l in "${gifsicle_levels[@]}"; do
    read -r p s b <"$dir/gifsicle-$l.q"
    printf '%-9s %5s %11d %7.3f %9.3f %7.4f %9.3f %7.2f\n' gifsicle "$l" "$(stat -c %s "$dir/gifsicle-$l.gif")" \
      "$(echo "$(stat -c %s "$dir/gifsicle-$l.gif") / $base" | bc -l)" "$p" "$s" "$b" "$(cat "$dir/gifsicle-$l.time")"
    echo "gifsicle $l $(stat -c %s "$dir/gifsicle-$l.gif") $s" >>"$dir/curves"
  done
  # Each curve's size at the other's SSIM values, linearly interpolated in SSIM between the
  # two neighbouring levels (SSIM falls as the level rises); outside a curve's range: none.
  awk '
    function at(maker, ssim,   i, a, b) {
      for (i = 1; i < count[maker]; i++) {
        a = ssimOf[maker, i]; b = ssimOf[maker, i + 1]
        if ((a >= ssim && ssim >= b) || (a <= ssim && ssim <= b)) {
          if (a == b) return sizeOf[maker, i]
          return sizeOf[maker, i] + (sizeOf[maker, i + 1] - sizeOf[maker, i]) * (ssim - a) / (b - a)
        }
      }
      return -1
    }
    { count[$1]++; sizeOf[$1, count[$1]] = $3; ssimOf[$1, count[$1]] = $4; level[$1, count[$1]] = $2 }
    END {
      print "at equal SSIM (interpolated): our size / gifsicle size"
      for (i = 1; i <= count["gifsicle"]; i++) {
        s = at("ours", ssimOf["gifsicle", i])
        if (s < 0) printf "  gifsicle %4s  SSIM %.4f: outside our range\n", level["gifsicle", i], ssimOf["gifsicle", i]
        else printf "  gifsicle %4s  SSIM %.4f: ours %10.0f bytes, gifsicle %10d, ratio %.3f\n", level["gifsicle", i], ssimOf["gifsicle", i], s, sizeOf["gifsicle", i], s / sizeOf["gifsicle", i]
      }
      for (i = 1; i <= count["ours"]; i++) {
        s = at("gifsicle", ssimOf["ours", i])
        if (s < 0) printf "  ours --lossy %2s SSIM %.4f: outside gifsicle range\n", level["ours", i], ssimOf["ours", i]
        else printf "  ours --lossy %2s SSIM %.4f: ours %10d bytes, gifsicle %10.0f, ratio %.3f\n", level["ours", i], ssimOf["ours", i], sizeOf["ours", i], s, sizeOf["ours", i] / s
      }
      best = 1
      for (i = 1; i <= count["ours"]; i++)
        if (ssimOf["ours", i] >= ssimOf["ours", 1] - 0.005) best = i
      printf "highest level with SSIM within 0.005 of lossless: --lossy %s, SSIM %.4f (%+.4f), size %.3f of lossless (%.1f %% smaller)\n",
        level["ours", best], ssimOf["ours", best], ssimOf["ours", best] - ssimOf["ours", 1],
        sizeOf["ours", best] / sizeOf["ours", 1], 100 * (1 - sizeOf["ours", best] / sizeOf["ours", 1])
    }' "$dir/curves"
  echo
  rm -rf "$dir"
}

if want lossy; then
  lossy_set "photos 1920 x 1080" 1920x1080 8
  lossy_set "photos 4000 x 3000" 4000x3000 "$large_count"
fi

# ---------------------------------------------------------------------------------------
# The moving-subject set, made as bench/compare_optimize.sh makes it.
make_ball() {
  make_moving_subject "$work/ball" "${photos[0]}"
}
ssim() {  # ssim GIF DIR, as bench/compare_optimize.sh measures it
  taskset -c "$cores" ffmpeg -hide_banner -nostdin -threads 1 -i "$1" -framerate 10 -i "$2/%02d.png" -lavfi \
    "[0:v]fps=10,format=rgb24,setpts=N/(10*TB)[a];[1:v]format=rgb24,setpts=N/(10*TB)[b];[a][b]ssim" \
    -f null - 2>&1 | sed -n 's/.*All:\([0-9.]*\).*/\1/p' | tail -1
}

if want subject; then
  make_ball
  dir=$work/ball
  frames=("$dir"/[0-9][0-9].png)
  gifski=${GIFSKI:-$HOME/.cache/pellimo-bench/node_modules/gifski/bin/debian/gifski}
  "$gifski" --version >/dev/null 2>&1 || { echo "(gifski cannot run: left out)" >&2; gifski=""; }
  out=$work/subject
  mkdir -p "$out"
  MAGICK_THREAD_LIMIT=1 run $convert -delay 10 -loop 0 "${frames[@]}" -layers Optimize "$out/imagemagick.gif"
  [[ -n $gifski ]] && run "$gifski" --quiet --fps 10 -o "$out/gifski.gif" "${frames[@]}"
  run "$cli" -q -d 10 -o "$out/pellimo.gif" "${frames[@]}"
  names=(imagemagick pellimo)
  [[ -n $gifski ]] && names+=(gifski)
  for colours in 256 128 64 32; do
    for n in 0 5 10 15 20 30 40 60 80 120 200; do
      run "$cli" -q -O -d 10 --lossy "$n" --colors "$colours" -o "$out/O-c$colours-l$n.gif" "${frames[@]}" &
      names+=("O-c$colours-l$n")
      throttle
    done
  done
  wait
  for name in "${names[@]}"; do
    { echo "$name $(stat -c %s "$out/$name.gif") $(ssim "$out/$name.gif" "$dir")" >"$out/$name.row"; } &
    throttle
  done
  wait
  echo "== subject: ball (30 frames of 640 x 480, delay 10); SSIM as bench/compare_optimize.sh"
  printf '%-22s %10s %8s\n' "" bytes SSIM
  for name in "${names[@]}"; do
    read -r _ bytes s <"$out/$name.row"
    label=$name
    [[ $name == O-* ]] && label="pellimo -O ${name#O-}"
    printf '%-22s %10d %8.4f\n' "$label" "$bytes" "$s"
  done
  read -r _ imBytes imSsim <"$out/imagemagick.row"
  gsSsim=""
  [[ -n $gifski ]] && read -r _ gsBytes gsSsim <"$out/gifski.row"
  echo "target: bytes <= $imBytes (ImageMagick) with SSIM >= ${gsSsim:-?} (gifski)"
  found=0
  for name in "${names[@]}"; do
    [[ $name == O-* ]] || continue
    read -r _ bytes s <"$out/$name.row"
    if ((bytes <= imBytes)) && [[ -n $gsSsim ]] && (($(echo "$s >= $gsSsim" | bc -l))); then
      echo "  met by pellimo -O ${name#O-}: $bytes bytes ($(printf %.3f "$(echo "$bytes / $imBytes" | bc -l)") of ImageMagick), SSIM $s"
      found=1
    fi
  done
  ((found)) || echo "  met by no level tried"
  # The best SSIM of ours at or below ImageMagick's size, and the smallest of ours at or
  # above gifski's SSIM.
  for name in "${names[@]}"; do
    [[ $name == O-* ]] && cat "$out/$name.row"
  done | awk -v im="$imBytes" -v gs="${gsSsim:-2}" '
    $2 <= im && $3 > bestS { bestS = $3; bestN = $1; bestB = $2 }
    $3 >= gs && (small == "" || $2 < small) { small = $2; smallN = $1; smallS = $3 }
    END {
      if (bestN != "") printf "  best SSIM at <= ImageMagick size: %s, %d bytes, SSIM %.4f\n", bestN, bestB, bestS
      if (smallN != "") printf "  smallest at >= gifski SSIM: %s, %d bytes (%.3f of ImageMagick), SSIM %.4f\n", smallN, small, small / im, smallS
    }'
  echo
fi

# ---------------------------------------------------------------------------------------
if want scale; then
  # A small program of our own: our resamplers timed alone, the exact area average, and
  # PSNR and SSIM (luma, 8 x 8 windows moved by 4, as tools/gif_quality) between pictures.
  cat >"$work/scale_probe.cpp" <<'EOF'
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "frames/scale/lanczos.h"
#include "frames/scale/resample.h"
#include "tests/frames/scale/resample_oracle.h"

namespace {
struct Rgb {
  int w = 0, h = 0;
  std::vector<double> v;  // red, green, blue
};
Rgb ReadPpm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  Rgb img;
  in >> magic >> img.w >> img.h >> maxval;
  in.get();
  if ((magic != "P6" && magic != "P5") || maxval != 255)
    throw std::runtime_error("not an 8-bit P6 or P5: " + path);
  const int channels = magic == "P6" ? 3 : 1;
  std::vector<unsigned char> bytes(static_cast<std::size_t>(img.w) * img.h * channels);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  for (unsigned char b : bytes) img.v.insert(img.v.end(), std::size_t(3 / channels), double(b));
  return img;
}
void WritePpm(const std::string& path, const frames::Frame& f) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << f.Width() << " " << f.Height() << "\n255\n";
  for (std::size_t i = 0; i < f.Bytes().size(); i += 4) {
    const char rgb[3] = {char(f.Bytes()[i + 2]), char(f.Bytes()[i + 1]), char(f.Bytes()[i])};
    out.write(rgb, 3);
  }
}
frames::Frame ToFrame(const Rgb& img) {
  frames::Frame f(img.w, img.h);
  auto b = f.Bytes();
  for (std::size_t p = 0; p < img.v.size() / 3; ++p) {
    b[4 * p] = static_cast<std::uint8_t>(img.v[3 * p + 2]);
    b[4 * p + 1] = static_cast<std::uint8_t>(img.v[3 * p + 1]);
    b[4 * p + 2] = static_cast<std::uint8_t>(img.v[3 * p]);
    b[4 * p + 3] = 255;
  }
  return f;
}
double Psnr(const Rgb& a, const Rgb& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.v.size(); ++i) sum += (a.v[i] - b.v[i]) * (a.v[i] - b.v[i]);
  const double mse = sum / double(a.v.size());
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}
double Ssim(const Rgb& a, const Rgb& b) {
  const int w = a.w, h = a.h;
  auto luma = [&](const Rgb& img) {
    std::vector<double> y(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < y.size(); ++i)
      y[i] = 0.299 * img.v[3 * i] + 0.587 * img.v[3 * i + 1] + 0.114 * img.v[3 * i + 2];
    return y;
  };
  const auto ya = luma(a), yb = luma(b);
  const double c1 = 6.5025, c2 = 58.5225;
  double total = 0;
  long windows = 0;
  for (int y0 = 0; y0 + 8 <= h; y0 += 4)
    for (int x0 = 0; x0 + 8 <= w; x0 += 4) {
      double ma = 0, mb = 0, va = 0, vb = 0, cov = 0;
      for (int y = y0; y < y0 + 8; ++y)
        for (int x = x0; x < x0 + 8; ++x) {
          ma += ya[std::size_t(y) * w + x];
          mb += yb[std::size_t(y) * w + x];
        }
      ma /= 64;
      mb /= 64;
      for (int y = y0; y < y0 + 8; ++y)
        for (int x = x0; x < x0 + 8; ++x) {
          const double da = ya[std::size_t(y) * w + x] - ma, db = yb[std::size_t(y) * w + x] - mb;
          va += da * da;
          vb += db * db;
          cov += da * db;
        }
      va /= 63;
      vb /= 63;
      cov /= 63;
      total += ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
      ++windows;
    }
  return total / double(windows);
}
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}
}  // namespace

// scale_probe reduce area|lanczos SRC.ppm W H REPS OUT.ppm: "median_cpu_ms median_wall_ms"
// scale_probe exact SRC.ppm W H X.ppm...: "PSNR SSIM" of each X against the exact average
// scale_probe compare A.ppm B.ppm: "PSNR SSIM"
int main(int argc, char** argv) {
  try {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "reduce" && argc == 8) {
      const std::string filter = argv[2];
      const frames::Frame source = ToFrame(ReadPpm(argv[3]));
      const int w = std::atoi(argv[4]), h = std::atoi(argv[5]);
      if (filter != "area" && filter != "lanczos") throw std::runtime_error("filter: " + filter);
      const frames::Resampler area(source.Width(), source.Height(), w, h);
      const frames::LanczosResampler lanczos(source.Width(), source.Height(), w, h);
      std::vector<double> cpu, wall;
      frames::Frame out;
      for (int r = 0; r < std::atoi(argv[6]); ++r) {
        const double c0 = ThreadSeconds();
        const auto w0 = std::chrono::steady_clock::now();
        out = filter == "area" ? area.Resample(source) : lanczos.Resample(source);
        wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count());
        cpu.push_back(ThreadSeconds() - c0);
      }
      std::sort(cpu.begin(), cpu.end());
      std::sort(wall.begin(), wall.end());
      std::printf("%.3f %.3f\n", 1e3 * cpu[cpu.size() / 2], 1e3 * wall[wall.size() / 2]);
      WritePpm(argv[7], out);
      return 0;
    }
    if (mode == "exact" && argc >= 6) {
      const frames::Frame source = ToFrame(ReadPpm(argv[2]));
      Rgb exact;
      exact.w = std::atoi(argv[3]);
      exact.h = std::atoi(argv[4]);
      for (const auto& p : resample_oracle::ReducedFrame(source, exact.w, exact.h))
        exact.v.insert(exact.v.end(), {p.red, p.green, p.blue});
      for (int i = 5; i < argc; ++i) {
        const Rgb x = ReadPpm(argv[i]);
        std::printf("%.3f %.5f%s", Psnr(x, exact), Ssim(x, exact), i + 1 < argc ? " " : "\n");
      }
      return 0;
    }
    if (mode == "compare" && argc == 4) {
      const Rgb a = ReadPpm(argv[2]), b = ReadPpm(argv[3]);
      if (a.w != b.w || a.h != b.h) throw std::runtime_error("sizes differ");
      std::printf("%.3f %.5f\n", Psnr(a, b), Ssim(a, b));
      return 0;
    }
    std::fprintf(stderr, "usage: see bench/compare_lossy.sh\n");
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "scale_probe: %s\n", e.what());
    return 1;
  }
}
EOF
  isal=()
  [[ -e /usr/lib/x86_64-linux-gnu/libisal.so || -e /usr/lib/$(gcc -print-multiarch)/libisal.so ]] && isal=(-lisal)
  g++ -std=c++20 -O2 -DNDEBUG -I. "$work/scale_probe.cpp" -o "$work/scale_probe" \
    build-release/frames/libpellimo_frames.a -lpng -ljpeg -lgif -lz "${isal[@]}" -pthread
  probe=$work/scale_probe

  dir=$work/scale
  mkdir -p "$dir"
  for name in EveningGlow Path OneStandsOut Grey; do
    fit "$walls/$name/contents/images/2560x1600.jpg" 1920x1080 "$dir/hd-$name.png" &
  done
  fit "$walls/Volna/contents/images/5120x2880.jpg" 4000x3000 "$dir/large-Volna.png" &
  for name in EveningGlow Path; do
    fit "$walls/$name/contents/images/2560x1600.jpg" 4000x3000 "$dir/large-$name.png" &
  done
  wait
  for f in "$dir"/*.png; do
    $convert "$f" -strip "ppm:${f%.png}.ppm"
    $convert "$f" "${f%.png}.mpc"
  done

  # The child's processor time (user + system) to the microsecond, as the kernel counts it,
  # and its wall time: /usr/bin/time rounds to 10 ms.
  rusage='import resource, subprocess, sys, time
t = time.monotonic()
subprocess.run(sys.argv[1:], check=True)
wall = time.monotonic() - t
r = resource.getrusage(resource.RUSAGE_CHILDREN)
print(f"{r.ru_utime + r.ru_stime:.6f} {wall:.6f}")'
  # imtime FILE W H: "cpu_s wall_s" medians of RUNS, one thread on core $cpu; W = 0: no resize
  imtime() {
    local cpus="" walls="" r args=()
    (($2 > 0)) && args=(-filter Lanczos -resize "$2x$3!")
    for ((r = 0; r < runs; r++)); do
      MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1 taskset -c "$cpu" python3 -c "$rusage" \
        $convert -limit thread 1 "$1" "${args[@]}" null: >"$dir/time"
      read -r cpuTime wall <"$dir/time"
      cpus+="$cpuTime"$'\n'
      walls+="$wall"$'\n'
    done
    echo "$(printf '%s' "$cpus" | median) $(printf '%s' "$walls" | median)"
  }

  echo "== scale: quality (PSNR dB / SSIM)"
  echo "   vs exact: the reduced picture against the exact area average (unrounded);"
  echo "   round trip: the reduced picture enlarged back to the source size by ImageMagick"
  echo "   -filter Lanczos (and Triangle), against the source; lcz - IM: the PSNR difference"
  echo "   of our Lanczos and ImageMagick's in the Lanczos round trip"
  printf '%-22s %-10s | %-15s %-15s %-15s | %-15s %-15s %-15s %7s | %-15s %-15s %-15s\n' photo "to" \
    "area vs exact" "lcz vs exact" "IM vs exact" "area trip Lcz" "lcz trip Lcz" "IM trip Lcz" "lcz-IM" \
    "area trip Tri" "lcz trip Tri" "IM trip Tri"
  : >"$dir/speed"
  for f in "$dir"/hd-*.png "$dir"/large-*.png; do
    base=${f%.png}
    case $f in
      */hd-*) sizes=("960 540" "640 360") ;;
      *) sizes=("2000 1500" "1000 750") ;;
    esac
    read -r sw sh < <(/usr/bin/identify -format '%w %h\n' "$f")
    for wh in "${sizes[@]}"; do
      read -r w h <<<"$wh"
      tag=$(basename "$base")-${w}x$h
      read -r areaCpu areaWall < <(taskset -c "$cpu" "$probe" reduce area "$base.ppm" "$w" "$h" "$runs" "$dir/$tag-area.ppm")
      read -r lczCpu lczWall < <(taskset -c "$cpu" "$probe" reduce lanczos "$base.ppm" "$w" "$h" "$runs" "$dir/$tag-lcz.ppm")
      run $convert "$f" -filter Lanczos -resize "${w}x$h!" -strip "ppm:$dir/$tag-im.ppm"
      read -r ae as le ls ie is < <(run "$probe" exact "$base.ppm" "$w" "$h" "$dir/$tag-area.ppm" "$dir/$tag-lcz.ppm" "$dir/$tag-im.ppm")
      trips=()
      for filter in Lanczos Triangle; do
        for who in area lcz im; do
          run $convert "$dir/$tag-$who.ppm" -filter "$filter" -resize "${sw}x$sh!" -strip "ppm:$dir/up.ppm"
          read -r p s < <(run "$probe" compare "$base.ppm" "$dir/up.ppm")
          trips+=("$p/$s")
          [[ $filter == Lanczos && $who == lcz ]] && lczTrip=$p
          [[ $filter == Lanczos && $who == im ]] && imTrip=$p
        done
        [[ $filter == Lanczos ]] && trips+=("$(printf '%+.2f' "$(echo "$lczTrip - $imTrip" | bc -l)")")
      done
      printf '%-22s %-10s | %-15s %-15s %-15s | %-15s %-15s %-15s %7s | %-15s %-15s %-15s\n' "$(basename "$base")" "${w}x$h" \
        "$(printf '%.2f/%.4f' "$ae" "$as")" "$(printf '%.2f/%.4f' "$le" "$ls")" "$(printf '%.2f/%.4f' "$ie" "$is")" "${trips[@]}"
      read -r imCpu imWall < <(imtime "$base.mpc" "$w" "$h")
      read -r noneCpu noneWall < <(imtime "$base.mpc" 0 0)
      echo "$tag $areaCpu $areaWall $lczCpu $lczWall $imCpu $imWall $noneCpu $noneWall" >>"$dir/speed"
      rm -f "$dir/$tag"-*.ppm "$dir/up.ppm"
    done
  done
  echo
  echo "== scale: speed, one thread on core $cpu, medians of $runs (ms)"
  printf '%-26s %10s %10s %10s %10s | %10s %10s %10s | %9s %9s %9s\n' "" "area cpu" "area wall" "lcz cpu" "lcz wall" \
    "IM wall" "IM base" "IM net" "net/area" "net/lcz" "raw/lcz"
  awk '{ net = 1000 * ($7 - $9)
         printf "%-26s %10.1f %10.1f %10.1f %10.1f | %10.1f %10.1f %10.1f | %8.2fx %8.2fx %8.2fx\n", $1, $2, $3, $4, $5, 1000 * $7, 1000 * $9, net, net / $3, net / $5, 1000 * $7 / $5 }' "$dir/speed"
  echo "(ours: each Resample alone, median of $runs calls in one process; IM: convert -limit"
  echo " thread 1 on an MPC file, median wall time of $runs runs, base = the same command without"
  echo " -resize, net = the difference; the ratios are of wall times, both on core $cpu)"
fi
exit 0
