#!/usr/bin/env bash
# Shows that a change leaves every written GIF byte for byte as it was: builds the program
# at BASE (a commit) beside the working tree, writes the same animations with both (the batch
# command on a fixed set of inputs, plain and with -O, delays typed or from --fps, and the
# window through the user session under Xvfb), and compares the files.
#
#   tools/compare_outputs.sh [BASE [CHANGED]]   BASE defaults to HEAD
#
# CHANGED, a commit, is built in place of the working tree: the commits of one change can then
# be compared while other edits are under way in the tree.
# Exit status 0 when every pair is identical, 1 when any differs or a run fails.
# Needs ImageMagick (/usr/bin/convert) and, for the window, Xvfb and xdotool:
# tools/install-deps.sh --test installs them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
base=${1:-HEAD}
base_commit=$(git rev-parse --verify "$base^{commit}")
changed=${2:-}
changed_commit=""
[[ -z $changed ]] || changed_commit=$(git rev-parse --verify "$changed^{commit}")

work=$(mktemp -d "${TMPDIR:-/tmp}/pellimo-compare.XXXXXX")
cleanup() {
  git -C "$root" worktree remove --force "$work/base" 2>/dev/null || true
  git -C "$root" worktree remove --force "$work/changed" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

say() { printf 'compare: %s\n' "$*" >&2; }
targets=(pellimo-cli pellimo pellimo_session_tool)

build() {  # SOURCE BUILD_DIR
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$2" -j "$(nproc)" --target "${targets[@]}" >/dev/null
}

git worktree add --detach "$work/base" "$base_commit" >/dev/null 2>&1
head_tree=$root
if [[ -n $changed_commit ]]; then
  say "building $base (${base_commit:0:12}) and $changed (${changed_commit:0:12})"
  git worktree add --detach "$work/changed" "$changed_commit" >/dev/null 2>&1
  head_tree=$work/changed
else
  say "building $base (${base_commit:0:12}) and the working tree"
fi
build "$work/base" "$work/build-base"
build "$head_tree" "$work/build-head"

# --- inputs: made once, read by both builds -------------------------------------------------
in=$work/in
mkdir -p "$in"
convert=/usr/bin/convert
"$convert" -size 320x240 -seed 1 plasma:fractal "$in/p1.png"
"$convert" -size 200x300 -seed 2 plasma:red-blue "$in/p2.bmp"
"$convert" -size 640x360 -seed 3 plasma:fractal -quality 90 "$in/p3.jpg"
"$convert" -size 1920x1080 -seed 4 plasma:fractal "$in/big.png"
"$convert" -size 160x120 xc:skyblue -fill orange -draw 'circle 60,50 75,50' \
  -fill green -draw 'rectangle 0,100 159,119' "$in/few.png"
"$convert" -size 256x64 gradient:black-white -fill red -draw 'point 3,3 point 9,9 point 20,5' \
  "$in/ramp.png"
for i in $(seq 0 39); do
  "$convert" -size 96x64 xc:white -fill "rgb($((i * 6)),80,200)" \
    -draw "circle $((10 + i * 2)),32 $((20 + i * 2)),32" "$in/s$i.gif"
done
# A subject moving over a still photograph, with a band that is cleared in the middle frames
# (-c): what -O writes as changed rectangles, refined tiles and disposals.
for i in $(seq 0 11); do
  "$convert" "$in/p3.jpg" -fill "rgb(250,$((i * 20)),40)" \
    -draw "circle $((60 + i * 40)),180 $((100 + i * 40)),180" "$in/m$i.png"
  ((i < 4 || i > 7)) || "$convert" "$in/m$i.png" -fill white -draw 'rectangle 0,0 639,40' "$in/m$i.png"
done
cp resources/pellimo.gif "$in/sample.gif"
small=()
for i in $(seq 0 39); do small+=("$in/s$i.gif"); done
moving=()
for i in $(seq 0 11); do moving+=("$in/m$i.png"); done

# name | arguments (inputs after the options)
cases=(
  "one|$in/p1.png"
  "mixed|-d 50,20 -l 3 $in/p1.png $in/p2.bmp $in/p3.jpg $in/sample.gif"
  "cleared|-c 0,0 -c 1:100,100 -t 60 $in/p1.png $in/p2.bmp $in/p3.jpg"
  "few|-c 5,5 $in/few.png $in/few.png"
  "ramp|$in/ramp.png"
  "big|-d 7 $in/big.png $in/p3.jpg $in/big.png"
  "forty|-d 4,8,15,16,23,42 -l 65535 -c 0,0 ${small[*]}"
  "sample|-c 0:0,0 $in/sample.gif $in/few.png"
  "once|-l 1 -d 30 $in/p2.bmp $in/few.png"
  "fps|--fps 30 -l 2 ${small[*]}"
  "fps-photos|--fps 7 $in/p1.png $in/p3.jpg $in/big.png"
  "O-one|-O $in/p1.png"
  "O-mixed|-O -d 50,20 -l 3 $in/p1.png $in/p2.bmp $in/p3.jpg $in/sample.gif"
  "O-cleared|-O -c 0,0 -c 1:100,100 -t 60 $in/p1.png $in/p2.bmp $in/p3.jpg"
  "O-few|-O -c 5,5 $in/few.png $in/few.png $in/ramp.png"
  "O-big|-O -d 7 $in/big.png $in/p3.jpg $in/big.png $in/big.png"
  "O-forty|-O -d 4,8,15,16,23,42 -l 65535 -c 0,0 ${small[*]}"
  "O-still|-O $in/p3.jpg $in/p3.jpg $in/p3.jpg $in/p3.jpg $in/p3.jpg $in/p3.jpg"
  "O-moving|-O -c 4:5,5 -c 5:5,5 -c 6:5,5 -c 7:5,5 -t 10 ${moving[*]}"
  "O-fps|-O --fps 24 -l 1 ${moving[*]} ${small[*]:0:6}"
  "O-sample|-O -c 0:0,0 $in/sample.gif $in/few.png"
)

status=0
for entry in "${cases[@]}"; do
  name=${entry%%|*}
  # shellcheck disable=SC2206  # the arguments are split on purpose
  args=(${entry#*|})
  for side in base head; do
    "$work/build-$side/app/cli/pellimo-cli" -q -o "$work/$name.$side.gif" "${args[@]}" ||
      { say "$name: the $side build failed"; status=1; }
  done
  if cmp -s "$work/$name.base.gif" "$work/$name.head.gif"; then
    say "$name: identical ($(stat -c %s "$work/$name.head.gif") bytes)"
  else
    say "$name: DIFFERENT"
    status=1
  fi
done

# The window: the user session loads three pictures, clears each frame's sky and saves. Each
# side runs its own session script, since the session grows with the window it drives; a
# script from before the keep option gets it added after the first check of the saved GIF.
session_script() {  # SIDE
  local tree=$head_tree
  [[ $1 == base ]] && tree=$work/base
  local script=$tree/tests/ui/user_session.sh
  if ! grep -q PELLIMO_SESSION_KEEP_GIF "$script"; then
    awk '{ print } /check-gif "\$saved"/ && !kept {
           print "[[ -z ${PELLIMO_SESSION_KEEP_GIF:-} ]] || cp \"$saved\" \"$PELLIMO_SESSION_KEEP_GIF\""
           kept = 1 }' "$script" >"$work/session-$1.sh"
    script=$work/session-$1.sh
  fi
  printf '%s\n' "$script"
}
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  for side in base head; do
    PELLIMO_SESSION_KEEP_GIF=$work/window.$side.gif \
      bash "$(session_script "$side")" "$work/build-$side/app/pellimo" \
      "$work/build-$side/tests/ui/pellimo_session_tool" >"$work/session.$side.log" 2>&1 ||
      { say "window: the $side session failed (see below)"; tail -n 5 "$work/session.$side.log" >&2; status=1; }
  done
  if cmp -s "$work/window.base.gif" "$work/window.head.gif"; then
    say "window: identical ($(stat -c %s "$work/window.head.gif") bytes)"
  else
    say "window: DIFFERENT"
    status=1
  fi
else
  say "window: skipped (Xvfb or xdotool missing)"
fi

((status == 0)) && say "every output identical to $base" || say "outputs differ from $base"
exit "$status"
