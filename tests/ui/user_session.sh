#!/usr/bin/env bash
# A user's session with the real program in a real X server (Xvfb), driven with xdotool.
# First without a window manager: the window is centred and bounded to 760 x 500, and Return
# on the focused close button ends the program. Then under openbox: the outer window is
# centred and cannot be made smaller than 760 x 500; load three pictures through Qt's file
# dialog by typing their names, press on the preview to clear the sky of each frame (with
# clicks beside the lines and Ctrl+clicks in between, which keep the line selected), take a
# press back with Ctrl+Z, open the preview's context menu, drag a line and take the move
# back, play the frames as the saved file would look (F5, Esc), type a
# loop count and delays, save through the save dialog from the keyboard (a name without
# extension; then once more over the same file, confirming), view the saved GIF, close the
# window. The written GIF is checked by decoding it. The program runs with a home folder of
# its own holding what Qt's file dialog kept in an earlier run; it must stay as it was.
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
for needed in xdotool import xwininfo xprop openbox; do
  command -v "$needed" >/dev/null ||
    fail "$needed is missing: run tools/install-deps.sh --test"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/pellimo-session.XXXXXX")
xvfb_pid=
wm_pid=
app_pid=
cleanup() {
  [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
  [[ -n $wm_pid ]] && kill "$wm_pid" 2>/dev/null || true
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

# The client area of the main window on the screen: "X Y WIDTH HEIGHT".
client_geometry() {
  xwininfo -id "$main" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF } END { print x, y, w, h }'
}
# The window manager's frame around it: "LEFT RIGHT TOP BOTTOM"; fails while there is none.
frame_extents() {
  xprop -id "$main" _NET_FRAME_EXTENTS | sed -n 's/.*= *\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\)$/\1 \2 \3 \4/p' | grep .
}
# The outer window (frame included): "X Y WIDTH HEIGHT".
outer_geometry() {
  local x y w h l r t b
  read -r x y w h < <(client_geometry)
  read -r l r t b < <(frame_extents || echo 0 0 0 0)
  echo $((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))
}
outer_size_is() {
  local x y w h
  read -r x y w h < <(outer_geometry)
  [[ "$w $h" == "$1 $2" ]]
}
# The outer window is centred on the 1280 x 1024 screen, within a pixel.
is_centred() {
  local x y w h
  read -r x y w h < <(outer_geometry)
  (((2 * x + w - 1280) ** 2 <= 4 && (2 * y + h - 1024) ** 2 <= 4))
}
# The program places its window once the window manager has told the frame's size, which
# may come a moment after the frame itself appears: give the move that moment.
check_centred() {
  local x y w h until=$((SECONDS + 10))
  until is_centred; do
    if ((SECONDS >= until)); then
      read -r x y w h < <(outer_geometry)
      fail "$1: the outer window $w x $h at $x, $y is not centred on the screen"
    fi
    sleep 0.1
  done
}
start_program() {
  (cd "$files" && exec env -u XDG_CONFIG_HOME HOME="$home" QT_QPA_PLATFORM=xcb "$pellimo" \
    >>"$work/pellimo.log" 2>&1) &
  app_pid=$!
  main=$(timeout 60 xdotool search --sync --onlyvisible --name '^アニメーションGIF作成$' | head -n 1) ||
    fail "the window did not appear"
  say "main window $main"
}
end_program() {
  wait_for 60 "the program to end" exited
  local status=0
  wait "$app_pid" || status=$?
  app_pid=
  [[ $status -eq 0 ]] || fail "the program ended with $status: $(tail -n 20 "$work/pellimo.log")"
}

# Keeps the whole screen's rectangle of the main window (dialogs over it included) as
# SCREENSHOT_DIR/NAME.png.
screenshot() {
  [[ -n $shots ]] || return 0
  local x y
  read -r x y _ < <(client_geometry)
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

# A home of its own, with what Qt's file dialog kept in an earlier run: the last folder it
# was in. The program keeps nothing between runs, so it leaves that as it is.
home="$work/home"
mkdir -p "$home/.config" "$work/elsewhere"
printf '[FileDialog]\nhistory=file://%s\nlastVisited=file://%s\n' "$work/elsewhere" \
  "$work/elsewhere" >"$home/.config/QtProject.conf"
cp "$home/.config/QtProject.conf" "$work/QtProject.conf.before"

# The program as a user starts it: no arguments, on the X server. First without a window
# manager: no frame, so the client area is the outer window.
start_program
check_centred "without a window manager"
read -r _ _ width height < <(client_geometry)
[[ "$width $height" == "820 560" ]] || fail "the client area is $width x $height"
xprop -id "$main" WM_NORMAL_HINTS | grep -q 'minimum size: 760 by 500' ||
  fail "minimum without a frame: $(xprop -id "$main" WM_NORMAL_HINTS | grep minimum)"
# Shift+Tab from the load button reaches the close button; Return presses it.
xdotool key shift+Tab Return
end_program

# openbox names its check window on the root once it manages the screen (xprop succeeds
# without the property too, so the wait looks for the window). On a loaded machine it has
# been seen to give up on the display at start-up: it gets two more tries.
wm_running() {
  if ! kill -0 "$wm_pid" 2>/dev/null; then
    ((wm_tries < 3)) || fail "openbox did not start: $(tail -n 2 "$work/openbox.log" | tr '\n' ' ')"
    wm_tries=$((wm_tries + 1))
    openbox --sm-disable >>"$work/openbox.log" 2>&1 &
    wm_pid=$!
  fi
  xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'
}
wm_tries=1
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
wait_for 30 "openbox to run" wm_running
start_program
wait_for 30 "the window manager to frame the window" frame_extents
check_centred "under openbox"
# However small the user makes it, the outer window keeps 760 x 500.
xdotool windowsize "$main" 100 100
wait_for 30 "the outer window to stop at 760 x 500" outer_size_is 760 500
xdotool windowsize "$main" 820 560
wait_for 30 "the window to be 820 x 560 again" \
  outer_size_is $((820 + $(frame_extents | awk '{ print $1 + $2 }'))) \
  $((560 + $(frame_extents | awk '{ print $3 + $4 }')))

# Places in the window (client coordinates). The 160 x 120 canvas is shown 488 x 366 from
# x = 16 in the preview at (270, 94): 3.05 preview pixels to a canvas pixel.
preview_point() { printf '%d %d\n' $((270 + 16 + $1 * 488 / 160)) $((94 + $2 * 366 / 120)); }
read -r sky_x sky_y < <(preview_point 5 5)
read -r far_sky_x far_sky_y < <(preview_point 150 10)
sky="135 206 235"
black="0 0 0"

# Load: the dialog's title is the program's; the names are typed in its file name field,
# without folder: the first dialog opens in the working folder.
click 99 45
dialog=$(wait_dialog "load dialog")
[[ $(xdotool getwindowname "$dialog") == "アニメーションの画像を選択" ]] ||
  fail "load dialog titled '$(xdotool getwindowname "$dialog")'"
xdotool type --delay 30 '"a.png" "b.bmp" "c.jpg"'
screenshot guide-load
xdotool key Return
wait_for 60 "the load dialog to close" gone "$dialog"
wait_for 60 "the first frame in the preview" pixel_near "$sky_x" "$sky_y" "$sky" 0

# Clear the sky of each frame: select its line, press on the sky. Before the second press a
# click below the lines, before the third a Ctrl+click on the selected line: the line stays
# selected and the press still clears.
for line in 0 1 2; do
  click 80 $((94 + 15 * line + 7))
  [[ $line -eq 0 ]] || wait_for 30 "frame $line in the preview" pixel_near "$sky_x" "$sky_y" "$sky" 30
  case $line in
    1) click 80 400 ;;
    2)
      xdotool keydown ctrl
      click 80 $((94 + 15 * line + 7))
      xdotool keyup ctrl
      ;;
  esac
  click "$sky_x" "$sky_y"
  wait_for 30 "the sky of frame $line to be cleared" pixel_is "$far_sky_x" "$far_sky_y" "$black"
  [[ $line -eq 0 ]] && screenshot guide-clear
done

# Undo: a press on the ball of the third frame clears it; Ctrl+Z takes back that press only.
orange="255 140 0"
read -r ball_c_x ball_c_y < <(preview_point 120 40)
click "$ball_c_x" "$ball_c_y"
wait_for 30 "the ball to be cleared" pixel_is "$ball_c_x" "$ball_c_y" "$black"
xdotool key ctrl+z
wait_for 30 "the ball to come back" pixel_near "$ball_c_x" "$ball_c_y" "$orange" 60
pixel_is "$far_sky_x" "$far_sky_y" "$black" || fail "the undo took back the sky as well"

# The preview's context menu, opened in its margin, where a press clears nothing: it offers
# to redo the press just taken back.
xdotool mousemove --window "$main" 278 200 click 3
wait_for 30 "the context menu" test -n "$(other_windows)"
screenshot guide-menu
xdotool key Escape
wait_for 30 "the context menu to close" test -z "$(other_windows)"

# Move: drag the third line onto the first (its upper half), as a hand does, through the
# second; the lines and frames go c, a, b, and each of the three lines shows its own frame,
# the last one included. Ctrl+Z puts c back last; the first line shows a again.
read -r ball_a_x ball_a_y < <(preview_point 40 40)
read -r ball_b_x ball_b_y < <(preview_point 80 70)
click 80 131
xdotool mousemove --window "$main" 80 131 mousedown 1
for y in 127 122 117 112 107 102 98; do
  sleep 0.1
  xdotool mousemove --window "$main" 80 "$y"
done
sleep 0.3
xdotool mouseup 1
wait_for 30 "c first after the drag" pixel_near "$ball_c_x" "$ball_c_y" "$orange" 60
click 80 116
wait_for 30 "a second after the drag" pixel_near "$ball_a_x" "$ball_a_y" "$orange" 0
click 80 131
wait_for 30 "b third after the drag" pixel_near "$ball_b_x" "$ball_b_y" "$orange" 0
xdotool key ctrl+z
wait_for 30 "c back in the third line" pixel_near "$ball_c_x" "$ball_c_y" "$orange" 60
click 80 101
wait_for 30 "a first again" pixel_near "$ball_a_x" "$ball_a_y" "$orange" 0

# Test play: F5 plays the frames as the file would look, the cleared sky in the colour behind
# a GIF without colour table; Esc returns to the frame, its sky black.
xdotool key F5
wait_for 60 "the test play" pixel_is_not "$far_sky_x" "$far_sky_y" "$black"
xdotool key Escape
wait_for 30 "the frame after the test play" pixel_is "$far_sky_x" "$far_sky_y" "$black"
pixel_near "$ball_a_x" "$ball_a_y" "$orange" 0 || fail "the test play did not return to a.png"

# The loop count and the delays, typed as a user does.
xdotool windowfocus --sync "$main" 2>/dev/null || true
click 252 51
xdotool key ctrl+a
xdotool type --delay 30 " 3"
click 474 51
xdotool key ctrl+a
xdotool type --delay 30 "50,20"

# Save under a name without extension: ".gif" is added. From the delay edit, Tab passes the
# list and reaches the save button; Return presses it.
xdotool key Tab Tab Return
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
# The loop count typed, 3, is how often it plays: the looping extension repeats it twice.
"$tool" check-gif "$saved" 2 50 20 20 || fail "the saved GIF is not what the session made"
[[ -z ${PELLIMO_SESSION_KEEP_GIF:-} ]] || cp "$saved" "$PELLIMO_SESSION_KEEP_GIF"

# Save again over the same file, with Enter on the save button, which has the focus again:
# the dialog asks first; yes replaces it.
xdotool key KP_Enter
dialog=$(wait_dialog "second save dialog")
xdotool type --delay 30 "$saved"
xdotool key Return
question=$(wait_dialog "question before replacing" "$dialog")
xdotool key alt+y
box=$(wait_dialog "information box after replacing" "$dialog" "$question")
[[ $(xdotool getwindowname "$box") == "情報" ]] || fail "no information box after replacing"
xdotool key Return
wait_for 30 "the information box to close" gone "$box"
"$tool" check-gif "$saved" 2 50 20 20 || fail "the replaced GIF is broken"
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
end_program

# Nothing of the runs is kept: Qt's settings of the earlier run are as they were, alone.
cmp -s "$home/.config/QtProject.conf" "$work/QtProject.conf.before" ||
  fail "the settings of Qt's file dialog changed: $(cat "$home/.config/QtProject.conf")"
kept=$(cd "$home/.config" && LC_ALL=C ls -A | tr '\n' ' ')
[[ $kept == "QtProject.conf " ]] || fail "the configuration folder holds: $kept"
say "passed"
