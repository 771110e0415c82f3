#!/usr/bin/env bash
# Measures, on the real program in a real X server, how long the window stays unpainted while
# it loads many large pictures, and how much memory the load takes: views a GIF that changes
# colour every 60 ms, loads N pictures through the load dialog as a user does (the names
# typed into its file name field) and records a point of the preview with ffmpeg's x11grab.
# Reports the longest time in which the recorded picture did not change, from the moment the
# dialog was confirmed until the first loaded frame shows; with the window painting, that is
# one frame of the GIF (60 ms) plus the recorder's own scatter. Also reports the program's
# peak resident memory (VmHWM) after the load.
#
#   tools/load_timing.sh PELLIMO [--files N] [--size WxH] [--type png|jpg] [--fps N]
#
# Defaults: 100 PNG files of 1920x1080 (one picture of noise on green, copied N times), 200
# pictures a second. Other work on the machine holds up the program and the recorder alike:
# measure on a quiet machine and repeat. With PELLIMO_TIMING_KEEP set, the recording's log
# stays in the folder it names at the end. Needs Xvfb, xdotool, x11-utils, ffmpeg and
# ImageMagick (tools/install-deps.sh --bench installs them).
set -euo pipefail

pellimo=$(realpath "$1")
shift
files=100
size=1920x1080
type=png
fps=200
while (($#)); do
  case $1 in
    --files) files=$2 && shift ;;
    --size) size=$2 && shift ;;
    --type) type=$2 && shift ;;
    --fps) fps=$2 && shift ;;
    *) printf 'load timing: unknown option %s\n' "$1" >&2 && exit 2 ;;
  esac
  shift
done

say() { printf 'load timing: %s\n' "$*" >&2; }
fail() {
  say "FAILED: $*"
  exit 1
}
for needed in Xvfb xdotool xwininfo ffmpeg /usr/bin/convert; do
  command -v "$needed" >/dev/null || fail "$needed is missing"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/pellimo-load-timing.XXXXXX")
pids=()
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; --i)); do kill "${pids[i]}" 2>/dev/null || true; done
  [[ -n ${PELLIMO_TIMING_KEEP:-} ]] && say "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

# The pictures: green with noise, so that they decode like a photo rather than a flat field,
# and the loaded frame tells itself apart from the GIF's red and blue.
mkdir "$work/in"
/usr/bin/convert -size "$size" xc:'#00c000' -attenuate 0.3 +noise Uniform "$work/in/p0001.$type"
names=()
for ((i = 1; i <= files; ++i)); do
  name=$(printf 'p%04d.%s' "$i" "$type")
  ((i == 1)) || cp "$work/in/p0001.$type" "$work/in/$name"
  names+=("\"$name\"")
done
/usr/bin/convert -size 16x16 -delay 5 xc:'#ff0000' -delay 5 xc:'#0000ff' -loop 0 "$work/blink.gif"

Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp 9>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do
  [[ -s $work/display ]] && break
  sleep 0.1
done
[[ -s $work/display ]] || fail "Xvfb did not start"
export DISPLAY=:$(head -n 1 "$work/display")

# Started in the pictures' folder, where the load dialog opens.
(cd "$work/in" && exec env QT_QPA_PLATFORM=xcb "$pellimo" >"$work/pellimo.log" 2>&1) &
app=$!
pids+=("$app")
main=$(timeout 60 xdotool search --sync --onlyvisible --name '^アニメーションGIF作成$' | head -n 1) ||
  fail "the window did not appear"
focused_other() {
  local id
  id=$(xdotool getwindowfocus 2>/dev/null) || return 1
  [[ $id != "$main" ]] && printf '%s\n' "$id"
}
wait_dialog() {
  local id
  for _ in $(seq 600); do
    id=$(focused_other) && printf '%s\n' "$id" && return 0
    sleep 0.1
  done
  fail "no $1"
}

# View the blinking GIF.
xdotool mousemove --window "$main" 479 527 click 1
wait_dialog "view dialog" >/dev/null
sleep 0.5
xdotool type --delay 10 "$work/blink.gif"
xdotool key Return
sleep 1

# A point in the upper part of the preview: inside the GIF and, once loaded, the frame, and
# outside the progress box, which appears over the middle of the window.
read -r x y < <(xwininfo -id "$main" |
  awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
       END { print x + 270 + 258, y + 94 + 40 }')

xdotool mousemove --window "$main" 99 45 click 1
wait_dialog "load dialog" >/dev/null
sleep 0.5
xdotool type --delay 5 "${names[*]}"
sleep 0.5

# Timestamps of the recording are the wall clock, so the press of Return can be placed in it.
ffmpeg -nostdin -loglevel info -use_wallclock_as_timestamps 1 -f x11grab -framerate "$fps" \
  -video_size 4x4 -i "$DISPLAY+$x,$y" -copyts -vf format=gbrp,showinfo -f null - \
  2>"$work/ffmpeg.log" &
recorder=$!
pids+=("$recorder")
sleep 1
confirmed=$(date +%s.%N)
xdotool key Return

# Until the first frame shows (green), at most ten minutes.
loaded=false
for _ in $(seq 6000); do
  if read -r r g b < <(import -window root -crop "1x1+$x+$y" -depth 8 txt:- 2>/dev/null |
    awk -F'[(),]' 'NR == 2 { print int($3), int($4), int($5) }'); then
    if ((g > 120 && r < 80 && b < 80)); then
      loaded=true
      break
    fi
  fi
  sleep 0.1
done
$loaded || fail "the loaded frame did not show"
sleep 0.5
kill "$recorder" 2>/dev/null || true
wait "$recorder" 2>/dev/null || true
peak=$(awk '/^VmHWM/ { print $2 }' "/proc/$app/status")

awk -v from="$confirmed" '
  /pts_time:/ && /mean:\[/ {
    # pts is the wall clock in microseconds; pts_time is printed with too few digits
    match($0, /pts: *[0-9]+/); t = substr($0, RSTART + 4, RLENGTH - 4) / 1e6
    if (t < from) next
    match($0, /mean:\[[0-9 ]+\]/); split(substr($0, RSTART + 6, RLENGTH - 7), m, " ")
    # planes g, b, r: the loaded frame is green
    if (m[1] > 120 && m[2] < 80 && m[3] < 80) { done = 1; end = t; exit }
    key = m[1] " " m[2] " " m[3]
    if (pictures++ == 0 || key != last) {
      if (pictures > 1 && t - since > gap) { gap = t - since; gapAt = since }
      since = t
    }
    if (pictures > 1 && t - previous > hole) hole = t - previous
    previous = t; last = key
  }
  END {
    if (!done) { print "the recording never saw the loaded frame"; exit 1 }
    if (end - since > gap) { gap = end - since; gapAt = since }
    printf "load over %.1f s after the dialog; %d pictures recorded, at most %.0f ms apart\n", end - from, pictures, hole * 1000
    printf "longest time without a change on the screen: %.0f ms, from %.1f s after the dialog\n", gap * 1000, gapAt - from
  }' "$work/ffmpeg.log" || fail "no result: $(tail -n 3 "$work/ffmpeg.log")"
printf 'peak resident memory of the program: %d MB\n' $((peak / 1024))
