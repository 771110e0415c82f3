#!/usr/bin/env bash
# Measures, on the real program in a real X server, what playing large GIFs costs:
#  - view: the peak resident memory (VmHWM) of viewing a GIF of N photos of WxH that the
#    program's own writer made (pellimo-cli), after it has played for a while, and whether
#    the view was refused (an error box);
#  - test play: the time from F5 to the first frame of the test play on the screen, with the
#    same N photos loaded through the load dialog, recorded with ffmpeg's x11grab at a point
#    of the preview; before F5 the last frame is selected, which is the first photo negated,
#    so that the first frame of the test play shows as a change at any point.
#
#   tools/play_timing.sh PELLIMO [--cli PELLIMO_CLI] [--frames N] [--size WxH] [--fps N]
#                               [--play SECONDS]
#
# Defaults: 32 frames of 4000x3000 from the photos of Debian's wallpaper packages
# (plasma-workspace-wallpapers), pellimo-cli beside PELLIMO (PELLIMO's folder/cli/), 200
# pictures a second, 12 s of playing before the memory is read. Inputs are made once in
# ${PELLIMO_BENCH_INPUTS:-/tmp/pellimo-play-timing}. Run it on two builds (say one of an
# older commit) to compare them. Other work on the machine holds up the program and the
# recorder alike: measure on a quiet machine and repeat. Needs Xvfb, xdotool, x11-utils,
# ffmpeg and ImageMagick (tools/install-deps.sh --bench installs them).
set -euo pipefail

pellimo=$(realpath "$1")
shift
cli=$(dirname "$pellimo")/cli/pellimo-cli
frames=32
size=4000x3000
fps=200
play=12
while (($#)); do
  case $1 in
    --cli) cli=$(realpath "$2") && shift ;;
    --frames) frames=$2 && shift ;;
    --size) size=$2 && shift ;;
    --fps) fps=$2 && shift ;;
    --play) play=$2 && shift ;;
    *) printf 'play timing: unknown option %s\n' "$1" >&2 && exit 2 ;;
  esac
  shift
done

say() { printf 'play timing: %s\n' "$*" >&2; }
fail() {
  say "FAILED: $*"
  exit 1
}
for needed in Xvfb xdotool xwininfo ffmpeg /usr/bin/convert "$cli"; do
  command -v "$needed" >/dev/null || fail "$needed is missing"
done

# The photos: Debian's wallpapers cut to WxH, the last one the first negated.
inputs=${PELLIMO_BENCH_INPUTS:-/tmp/pellimo-play-timing}/$size
mkdir -p "$inputs"
mapfile -t photos < <(ls /usr/share/wallpapers/*/contents/images/{2560x1600,5120x2880}.jpg \
  2>/dev/null | sort)
((${#photos[@]} > 0)) || fail "no photos in /usr/share/wallpapers (plasma-workspace-wallpapers)"
names=()
for ((i = 0; i < frames; ++i)); do
  name=$(printf 'p%04d.jpg' "$i")
  if [[ ! -s $inputs/$name ]]; then
    if ((i == frames - 1)); then
      /usr/bin/convert "$inputs/p0000.jpg" -negate -quality 90 "$inputs/$name"
    else
      # Past the photos, mirrored ones: a frame like no other before it.
      flop=()
      ((i >= ${#photos[@]})) && flop=(-flop)
      /usr/bin/convert "${photos[i % ${#photos[@]}]}" "${flop[@]}" -resize "$size^" \
        -gravity center -extent "$size" -quality 90 "$inputs/$name"
    fi
  fi
  names+=("$name")
done
gif=$inputs/all-$frames.gif
if [[ ! -s $gif ]]; then
  (cd "$inputs" && "$cli" -q -o "$gif" "${names[@]}") || fail "pellimo-cli could not write the GIF"
fi
say "$frames frames of $size, GIF of $(($(stat -c %s "$gif") / 1000000)) MB"

work=$(mktemp -d "${TMPDIR:-/tmp}/pellimo-play-timing.XXXXXX")
pids=()
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; --i)); do kill "${pids[i]}" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp 9>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do
  [[ -s $work/display ]] && break
  sleep 0.1
done
[[ -s $work/display ]] || fail "Xvfb did not start"
export DISPLAY=:$(head -n 1 "$work/display")

main=
app=
start_program() {
  (cd "$inputs" && exec env QT_QPA_PLATFORM=xcb "$pellimo" >"$work/pellimo.log" 2>&1) &
  app=$!
  pids+=("$app")
  main=$(timeout 60 xdotool search --sync --onlyvisible --name '^アニメーションGIF作成$' |
    head -n 1) || fail "the window did not appear"
}
stop_program() {
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
}
focused_other() {
  local id
  id=$(xdotool getwindowfocus 2>/dev/null) || return 1
  [[ $id != "$main" ]] && printf '%s\n' "$id"
}
wait_dialog() {
  for _ in $(seq 600); do
    focused_other >/dev/null && return 0
    sleep 0.1
  done
  fail "no $1"
}
# Another window of the program's title: the error box (or a progress box).
error_box() {
  xdotool search --onlyvisible --name '^アニメーションGIF作成$' 2>/dev/null | grep -qv "^$main$"
}

# View: the view button, the GIF's name typed into its dialog.
start_program
xdotool mousemove --window "$main" 479 527 click 1
wait_dialog "view dialog"
sleep 0.5
xdotool type --delay 5 "$gif"
xdotool key Return
sleep "$play"
view_peak=$(awk '/^VmHWM/ { print $2 }' "/proc/$app/status")
if error_box; then view_result="refused (error box)"; else view_result="playing"; fi
stop_program
printf 'view: %s after %s s; peak resident memory %d MB\n' "$view_result" "$play" \
  $((view_peak / 1024))

# Test play: load the photos, select the last line, record, press F5.
start_program
xdotool mousemove --window "$main" 99 45 click 1
wait_dialog "load dialog"
sleep 0.5
quoted=()
for name in "${names[@]}"; do quoted+=("\"$name\""); done
xdotool type --delay 2 "${quoted[*]}"
xdotool key Return
# Until the load is over: the program's processor time stops growing.
last=-1
for _ in $(seq 1200); do
  sleep 0.5
  now=$(awk '{ print $14 + $15 }' "/proc/$app/stat")
  ((now == last)) && break
  last=$now
done
error_box && fail "the load failed"
loaded_peak=$(awk '/^VmHWM/ { print $2 }' "/proc/$app/status")
# The list's first line, then End: the last frame is selected and shown.
xdotool mousemove --window "$main" 74 101 click 1
sleep 0.3
xdotool key End
sleep 1

read -r x y < <(xwininfo -id "$main" |
  awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
       END { print x + 270 + 258, y + 94 + 40 }')
ffmpeg -nostdin -loglevel info -use_wallclock_as_timestamps 1 -f x11grab -framerate "$fps" \
  -video_size 4x4 -i "$DISPLAY+$x,$y" -copyts -vf format=gbrp,showinfo -f null - \
  2>"$work/ffmpeg.log" &
recorder=$!
pids+=("$recorder")
sleep 1
pressed=$(date +%s.%N)
xdotool key F5
sleep "$play"
# The older test play showed a progress box of the same title while it prepared; one still
# open at the end is the error box.
if error_box; then play_result="a box open at the end"; else play_result="no box open"; fi
kill "$recorder" 2>/dev/null || true
wait "$recorder" 2>/dev/null || true
play_peak=$(awk '/^VmHWM/ { print $2 }' "/proc/$app/status")
stop_program

awk -v from="$pressed" -v result="$play_result" '
  /pts_time:/ && /mean:\[/ {
    match($0, /pts: *[0-9]+/); t = substr($0, RSTART + 4, RLENGTH - 4) / 1e6
    match($0, /mean:\[[0-9 ]+\]/); key = substr($0, RSTART + 6, RLENGTH - 7)
    if (t < from) { before = key; next }
    if (before != "" && key != before) {
      printf "test play: first frame on the screen %.0f ms after F5 (%s)\n", (t - from) * 1000, result
      found = 1; exit
    }
  }
  END { if (!found) printf "test play: no change on the screen after F5 (%s)\n", result }
' "$work/ffmpeg.log"
printf 'test play: peak resident memory %d MB (%d MB after the load)\n' $((play_peak / 1024)) \
  $((loaded_peak / 1024))
