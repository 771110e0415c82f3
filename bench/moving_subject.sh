# Sourced by the bench scripts: the moving-subject set, a ball moving over a still photo under a
# title bar, 30 frames of 640 x 480 written as PNG24, DIR/00.png to DIR/29.png.
#   make_moving_subject DIR PHOTO   PHOTO the background picture, or empty for a plasma one
# Every frame is PNG24: ffmpeg misjudges a sequence in which a grey photo's PNG changes the
# pixel format midway.
make_moving_subject() {
  local dir=$1 photo=$2 convert=/usr/bin/convert font i x y
  mkdir -p "$dir"
  if [[ -n $photo ]]; then
    $convert "$photo" -resize "640x432^" -gravity center -extent 640x432 "PNG24:$dir/photo.png"
  else
    $convert -size 640x432 -seed 0 plasma:fractal -blur 0x2 "PNG24:$dir/photo.png"
  fi
  local title=()
  font=$(fc-match -f '%{file}' sans 2>/dev/null || true)
  if [[ -n $font ]]; then
    title=(-font "$font" -pointsize 26 -fill white -annotate +16+34 "Pellimo — summer trip")
  fi
  $convert -size 640x480 xc:'#203040' "$dir/photo.png" -geometry +0+48 -composite \
    "${title[@]}" "$dir/still.png"
  for ((i = 0; i < 30; i++)); do
    x=$((40 + i * 18))
    y=$(awk -v i="$i" 'BEGIN { printf "%d", 260 + 110 * sin(i * 0.35) }')
    $convert "$dir/still.png" -fill 'radial-gradient:' \
      \( -size 64x64 radial-gradient:'#ffe070-#c03010' \( -size 64x64 xc:black -fill white \
      -draw 'circle 32,32 32,2' \) -alpha off -compose copyopacity -composite \) \
      -geometry "+$((x - 32))+$((y - 32))" -compose over -composite \
      "PNG24:$dir/$(printf %02d "$i").png"
  done
  rm "$dir/photo.png" "$dir/still.png"
}
