#!/usr/bin/env bash
# A user's session with the real program in a real X server (Xvfb), driven with xdotool:
# load three pictures through Qt's file dialog by typing their names, press on the preview
# to clear the sky of each frame, type a loop count and delays, save through the save
# dialog (a name without extension; then once more over the same file, confirming), view
# the saved GIF, close the window. The written GIF is checked by decoding it.
#
#   user_session.sh PELLIMO SESSION_TOOL [SCREENSHOT_DIR]
#
# With SCREENSHOT_DIR it also keeps pictures of the window for the user guide there. With
# PELLIMO_SESSION_KEEP_GIF set to a path, the GIF the window saved is copied there (the
# output comparison of tools/compare_outputs.sh uses it).
# Exit code 77 (skipped) only when no X server can be started.
set -euo pipefail

pellimo=$(realpath "$1")
tool=$(realpath "$2")
shots=${3:+$(realpath "$3")}

say() { printf 'user session: %s\n' "$*" >&2; }
# Also called in command substitutions (subshells): what it keeps is marked by a file.
fail() {
  say "FAILED: $*"
  if [[ -n ${work:-} && -n ${display:-} ]]; then
    import -display "$display" -window root "$work/failure.png" 2>/dev/null || true
    touch "$work/keep"
    say "the screen at the failure, the program's output: $work (kept)"
  fi
  exit 1
}

if ! command -v Xvfb >/dev/null; then
  say "SKIPPED: Xvfb is not installed (tools/install-deps.sh --test installs it)"
  exit 77
fi
for needed in xdotool import; do
  command -v "$needed" >/dev/null ||
    fail "$needed is missing: run tools/install-deps.sh --test"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/pellimo-session.XXXXXX")
xvfb_pid=
app_pid=
cleanup() {
  [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  [[ -e $work/keep ]] || rm -rf "$work"
}
trap cleanup EXIT

# A display number of its own: Xvfb picks a free one and writes it to the given descriptor.
Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp 9>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [[ -s $work/display ]] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
if [[ ! -s $work/display ]]; then
  say "SKIPPED: Xvfb did not start: $(tail -n 3 "$work/xvfb.log" | tr '\n' ' ')"
  exit 77
fi
display=:$(head -n 1 "$work/display")
export DISPLAY=$display
say "X server on $display, files in $work"

# --- helpers ---------------------------------------------------------------------------

# Waits until `condition` (a command) succeeds, or fails with `what` after `seconds`.
wait_for() {
  local seconds=$1 what=$2
  shift 2
  local until=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < until)) || fail "waited ${seconds}s for $what"
    sleep 0.1
  done
}

# The program's visible windows other than the main window, newest last.
other_windows() {
  xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -vx "$main" || true
}

# Waits for a window of the program other than the main window and those named (a dialog
# or a box) to have the keyboard focus; prints its id.
focused_dialog() {
  local id old
  id=$(xdotool getwindowfocus 2>/dev/null) || return 1
  [[ $id != "$main" ]] || return 1
  for old in "$@"; do [[ $id != "$old" ]] || return 1; done
  other_windows | grep -qx "$id" && printf '%s\n' "$id"
}
wait_dialog() {
  local what=$1 until=$((SECONDS + 60)) id
  shift
  until id=$(focused_dialog "$@"); do
    ((SECONDS < until)) || fail "waited 60s for the $what"
    sleep 0.1
  done
  printf '%s\n' "$id"
}
exited() {
  local state
  state=$(ps -o stat= -p "$app_pid" 2>/dev/null) || return 0
  [[ $state == Z* ]]
}
gone() { ! xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -qx "$1"; }

click() { xdotool mousemove --window "$main" "$1" "$2" click 1; }

# Colour "R G B" of a point of the main window as it is on the screen.
window_pixel() {
  import -display "$display" -window "$main" "$work/window.png" 2>/dev/null &&
    "$tool" pixel "$work/window.png" "$1" "$2"
}
pixel_is() {
  local got
  got=$(window_pixel "$1" "$2") || return 1
  [[ $got == "$3" ]]
}
# Within `tolerance` (sum of the differences of red, green and blue) of "R G B".
pixel_near() {
  local got
  got=$(window_pixel "$1" "$2") || return 1
  awk -v got="$got" -v want="$3" -v tolerance="$4" 'BEGIN {
    split(got, g, " "); split(want, w, " ")
    d = 0; for (i = 1; i <= 3; ++i) d += (g[i] > w[i] ? g[i] - w[i] : w[i] - g[i])
    exit !(d <= tolerance) }'
}
pixel_is_not() {
  local got
  got=$(window_pixel "$1" "$2") || return 1
  [[ $got != "$3" ]]
}

# Keeps the whole screen's rectangle of the main window (dialogs over it included) as
# SCREENSHOT_DIR/NAME.png.
screenshot() {
  [[ -n $shots ]] || return 0
  local geometry x y
  geometry=$(xdotool getwindowgeometry --shell "$main")
  x=$(sed -n 's/^X=//p' <<<"$geometry")
  y=$(sed -n 's/^Y=//p' <<<"$geometry")
  import -display "$display" -window root "$work/root.png"
  "$tool" crop "$work/root.png" "$x" "$y" 820 560 "$shots/$1.png" || fail "cannot keep $1.png"
  say "screenshot $shots/$1.png"
}

# --- the session ---------------------------------------------------------------------------

files="$work/files"
if [[ -n $shots ]]; then
  # A short path of its own, for it shows in the screenshots.
  files="${TMPDIR:-/tmp}/pellimo-guide"
  mkdir "$files" || fail "$files is in the way"
  trap 'cleanup; rm -rf "$files"' EXIT
fi
mkdir -p "$files"
"$tool" pictures "$files" || fail "cannot draw the pictures"

# The program as a user starts it: no arguments, on the X server.
(cd "$files" && exec env QT_QPA_PLATFORM=xcb "$pellimo" >"$work/pellimo.log" 2>&1) &
app_pid=$!
main=$(timeout 60 xdotool search --sync --onlyvisible --name '^アニメーションGIF作成$' | head -n 1) ||
  fail "the window did not appear"
say "main window $main"

# Places in the window (client coordinates). The 160 x 120 canvas is shown 488 x 366 from
# x = 16 in the preview at (270, 94): 3.05 preview pixels to a canvas pixel.
preview_point() { printf '%d %d\n' $((270 + 16 + $1 * 488 / 160)) $((94 + $2 * 366 / 120)); }
read -r sky_x sky_y < <(preview_point 5 5)
read -r far_sky_x far_sky_y < <(preview_point 150 10)
sky="135 206 235"
black="0 0 0"

# Load: the dialog's title is the program's; the names are typed in its file name field.
click 99 45
dialog=$(wait_dialog "load dialog")
[[ $(xdotool getwindowname "$dialog") == "アニメーションの画像を選択" ]] ||
  fail "load dialog titled '$(xdotool getwindowname "$dialog")'"
xdotool type --delay 30 "\"$files/a.png\" \"$files/b.bmp\" \"$files/c.jpg\""
screenshot guide-load
xdotool key Return
wait_for 60 "the load dialog to close" gone "$dialog"
wait_for 60 "the first frame in the preview" pixel_near "$sky_x" "$sky_y" "$sky" 0

# Clear the sky of each frame: select its line, press on the sky.
for line in 0 1 2; do
  click 80 $((94 + 15 * line + 7))
  [[ $line -eq 0 ]] || wait_for 30 "frame $line in the preview" pixel_near "$sky_x" "$sky_y" "$sky" 30
  click "$sky_x" "$sky_y"
  wait_for 30 "the sky of frame $line to be cleared" pixel_is "$far_sky_x" "$far_sky_y" "$black"
  [[ $line -eq 0 ]] && screenshot guide-clear
done

# The loop count and the delays, typed as a user does.
xdotool windowfocus --sync "$main" 2>/dev/null || true
click 252 51
xdotool key ctrl+a
xdotool type --delay 30 " 3"
click 474 51
xdotool key ctrl+a
xdotool type --delay 30 "50,20"

# Save under a name without extension: ".gif" is added.
click 335 527
dialog=$(wait_dialog "save dialog")
title=$(xdotool getwindowname "$dialog")
[[ -n $(printf '%s' "$title" | LC_ALL=C tr -d '\000-\177') ]] ||
  fail "the save dialog speaks English: '$title'"
# ASCII only: xdotool types other characters by remapping a key, which can drop some.
xdotool type --delay 30 "$files/anime"
xdotool key Return
box=$(wait_dialog "information box" "$dialog")
[[ $(xdotool getwindowname "$box") == "情報" ]] ||
  fail "box titled '$(xdotool getwindowname "$box")' after the save"
screenshot guide-save
xdotool key Return
wait_for 30 "the information box to close" gone "$box"
saved="$files/anime.gif"
[[ -f $saved ]] || fail "no file $saved"
"$tool" check-gif "$saved" 3 50 20 20 || fail "the saved GIF is not what the session made"
[[ -z ${PELLIMO_SESSION_KEEP_GIF:-} ]] || cp "$saved" "$PELLIMO_SESSION_KEEP_GIF"

# Save again over the same file: the dialog asks first; yes replaces it.
click 335 527
dialog=$(wait_dialog "second save dialog")
xdotool type --delay 30 "$saved"
xdotool key Return
question=$(wait_dialog "question before replacing" "$dialog")
xdotool key alt+y
box=$(wait_dialog "information box after replacing" "$dialog" "$question")
[[ $(xdotool getwindowname "$box") == "情報" ]] || fail "no information box after replacing"
xdotool key Return
wait_for 30 "the information box to close" gone "$box"
"$tool" check-gif "$saved" 3 50 20 20 || fail "the replaced GIF is broken"
left=$(cd "$files" && LC_ALL=C ls -A | tr '\n' ' ')
[[ $left == "a.png anime.gif b.bmp c.jpg " ]] ||
  fail "the folder holds: $left"

# View the saved GIF: it plays in the preview, whose cleared sky now shows the colour behind
# a GIF without colour table instead of black.
click 479 527
dialog=$(wait_dialog "view dialog")
xdotool type --delay 30 "$saved"
xdotool key Return
wait_for 60 "the view dialog to close" gone "$dialog"
wait_for 60 "the GIF to play" pixel_is_not "$far_sky_x" "$far_sky_y" "$black"
screenshot guide-view

# Close with the button: the program ends with exit code 0.
click 725 527
wait_for 60 "the program to end" exited
status=0
wait "$app_pid" || status=$?
app_pid=
[[ $status -eq 0 ]] || fail "the program ended with $status: $(tail -n 20 "$work/pellimo.log")"
say "passed"
