#!/usr/bin/env bash
# Measures how long the window shows each frame of a playing GIF, on the real program in a
# real X server: views a GIF whose frames have the delays 1000, 100, 50, 5, 1 and 0, records
# the middle of the preview with ffmpeg's x11grab and times every change of colour. Each
# frame should stay d' x 12 ms (0 counting as 10, held within 3 .. 1000): 12000, 1200, 600,
# 60, 36 and 120 ms.
#
#   tools/frame_timing.sh PELLIMO [--wm] [--fps N] [SECONDS]
#
# --wm runs openbox as window manager. --fps is the recording's rate (default 1000: a change
# is then seen within about a millisecond; at 100, as a screen recording is usually made,
# within 10 ms). SECONDS is the length of the recording (default 60, which sees every 1000
# frame at least twice). Other work on the machine (builds) holds up the program and the
# recorder alike and shows as scatter: measure on a quiet machine and repeat. With
# PELLIMO_TIMING_KEEP set, the recording's log and the GIF stay in the folder it names at the
# end. Needs Xvfb, xdotool, x11-utils, ffmpeg, ImageMagick and, with --wm, openbox.
set -euo pipefail

pellimo=$(realpath "$1")
shift
wm=false
fps=1000
seconds=60
while (($#)); do
  case $1 in
    --wm) wm=true ;;
    --fps) fps=$2 && shift ;;
    *) seconds=$1 ;;
  esac
  shift
done

say() { printf 'frame timing: %s\n' "$*" >&2; }
fail() {
  say "FAILED: $*"
  exit 1
}
for needed in Xvfb xdotool xwininfo ffmpeg convert; do
  command -v "$needed" >/dev/null || fail "$needed is missing"
done
! $wm || command -v openbox >/dev/null || fail "openbox is missing"

work=$(mktemp -d "${TMPDIR:-/tmp}/pellimo-timing.XXXXXX")
pids=()
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; --i)); do kill "${pids[i]}" 2>/dev/null || true; done
  [[ -n ${PELLIMO_TIMING_KEEP:-} ]] && say "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

# The frames: two of delay 1000, then four times 100, 50, 5, 1, 0. Each delay has a colour of
# its own, so every change of colour on the screen is the start of a frame.
delays=(1000 1000 100 50 5 1 0)
colours=("#ff0000" "#0000ff" "#00ff00" "#ffff00" "#ff00ff" "#00ffff" "#ffffff")
frames=()
for i in 0 1; do frames+=(-delay "${delays[i]}" "xc:${colours[i]}"); done
for _ in 1 2 3 4; do
  for i in 2 3 4 5 6; do frames+=(-delay "${delays[i]}" "xc:${colours[i]}"); done
done
convert -size 16x16 "${frames[@]}" -loop 0 "$work/timing.gif"

Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp 9>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do
  [[ -s $work/display ]] && break
  sleep 0.1
done
[[ -s $work/display ]] || fail "Xvfb did not start"
export DISPLAY=:$(head -n 1 "$work/display")
if $wm; then
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  pids+=($!)
  sleep 1
fi

(cd "$work" && exec env QT_QPA_PLATFORM=xcb "$pellimo" >"$work/pellimo.log" 2>&1) &
app=$!
pids+=("$app")
main=$(timeout 60 xdotool search --sync --onlyvisible --name '^アニメーションGIF作成$' | head -n 1) ||
  fail "the window did not appear"

# View the GIF: the view button, its name typed into the dialog.
xdotool mousemove --window "$main" 479 527 click 1
until [[ $(xdotool getwindowfocus 2>/dev/null) != "$main" ]]; do sleep 0.1; done
sleep 0.5
xdotool type --delay 20 "$work/timing.gif"
xdotool key Return
sleep 1

# The middle of the preview, in screen coordinates.
read -r x y < <(xwininfo -id "$main" |
  awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
       END { print x + 270 + 258, y + 94 + 181 }')
say "recording ${seconds}s at $fps per second, 4 x 4 pixels at $x,$y on $DISPLAY$($wm && echo ' (openbox)')"
ffmpeg -nostdin -loglevel info -f x11grab -framerate "$fps" -video_size 4x4 -i "$DISPLAY+$x,$y" \
  -t "$seconds" -vf format=gbrp,showinfo -f null - 2>"$work/ffmpeg.log" ||
  fail "ffmpeg: $(tail -n 3 "$work/ffmpeg.log")"

# showinfo prints a line per recorded picture with its time and the mean of each plane
# (green, blue, red). A frame lasts from the first picture of its colour to the first of the
# next; the first and the last run are cut by the recording and not counted.
awk -v delays="${delays[*]}" -v colours="${colours[*]}" '
  function expected(d) { if (d == 0) d = 10; if (d < 3) d = 3; if (d > 1000) d = 1000; return d * 12 }
  BEGIN {
    n = split(delays, delay, " "); split(colours, colour, " ")
    for (i = 1; i <= n; ++i) {
      hex = substr(colour[i], 2)
      r[i] = (substr(hex, 1, 2) == "ff") ? 255 : 0
      g[i] = (substr(hex, 3, 2) == "ff") ? 255 : 0
      b[i] = (substr(hex, 5, 2) == "ff") ? 255 : 0
    }
    last = 0
  }
  /pts_time:/ && /mean:\[/ {
    match($0, /pts_time:[0-9.]+/); t = substr($0, RSTART + 9, RLENGTH - 9) * 1000
    if (pictures++ > 0 && t - previous > gap) gap = t - previous
    previous = t
    match($0, /mean:\[[0-9 ]+\]/); split(substr($0, RSTART + 6, RLENGTH - 7), m, " ")
    shown = 0
    for (i = 1; i <= n; ++i)
      if ((m[1] - g[i]) ^ 2 + (m[2] - b[i]) ^ 2 + (m[3] - r[i]) ^ 2 < 900) shown = i
    if (shown == 0) { last = 0; next }  # not one of the frames: no edge to time from
    if (last != 0 && colour[shown] != colour[last] && started) {
      d = delay[last]; ms = t - since
      count[d]++; sum[d] += ms
      if (!(d in lo) || ms < lo[d]) lo[d] = ms
      if (!(d in hi) || ms > hi[d]) hi[d] = ms
    }
    if (last == 0 || colour[shown] != colour[last]) { started = (last != 0); since = t }
    last = shown
  }
  END {
    # Where the recorder itself was held up, a change is seen that much later.
    printf "%d pictures recorded, at most %.0f ms apart\n", pictures, gap
    printf "%6s %9s %6s %9s %9s %9s %8s\n", "delay", "expected", "count", "min", "mean", "max", "worst"
    split("1000 100 50 5 1 0", order, " ")
    for (k = 1; k <= 6; ++k) {
      d = order[k]; e = expected(d)
      if (!(d in count)) { printf "%6d %7d ms %6d\n", d, e, 0; continue }
      worst = (hi[d] - e > e - lo[d]) ? hi[d] - e : lo[d] - e
      printf "%6d %7d ms %6d %6.0f ms %6.0f ms %6.0f ms %+7.1f%%\n", d, e, count[d], lo[d],
             sum[d] / count[d], hi[d], 100 * worst / e
    }
  }' "$work/ffmpeg.log"
