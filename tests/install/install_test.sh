#!/usr/bin/env bash
# Checks of the program as users get it: installed with `cmake --install`, and as the Debian
# package. They install and package the build they belong to; nothing is compiled and the
# machine is not changed (everything goes to temporary folders or the build directory).
#
#   install_test.sh CHECK SOURCE_DIR BUILD_DIR VERSION APP_ID
#
# CHECK: files, desktop, metainfo, manpages, icons, package, packaged-programs.
# Exit code 77 (skipped) only when the X server for the window cannot start.
set -euo pipefail

check=$1
src=$(realpath "$2")
build=$(realpath "$3")
version=$4
app_id=$5
here=$src/tests/install
# The package test leaves the package and its unpacked files here for packaged-programs.
package_dir=$build/tests/install/package

fail() {
  printf 'install test %s: FAILED: %s\n' "$check" "$*" >&2
  exit 1
}
say() { printf 'install test %s: %s\n' "$check" "$*" >&2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/pellimo-install.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Installs the build under PREFIX inside a DESTDIR; prints the installed prefix's path.
install_build() {
  local prefix=$1
  DESTDIR=$work/dest cmake --install "$build" --prefix "$prefix" >"$work/install.log" ||
    fail "cmake --install: $(tail -n 5 "$work/install.log")"
  printf '%s\n' "$work/dest$prefix"
}

# "same" or the lines that differ, for two sorted lists.
same_list() {
  local expected=$1 actual=$2 what=$3
  diff -u "$expected" "$actual" >"$work/list.diff" ||
    fail "$what differs from $(basename "$expected") (- expected, + found):
$(tail -n +3 "$work/list.diff")"
}

# The value of KEY in a desktop entry (keys like Name[ja] taken literally).
entry_value() {
  awk -v key="$1=" 'index($0, key) == 1 { print substr($0, length(key) + 1); exit }' "$2"
}

# A man page's text with troff's escapes for hyphens and fonts taken out.
man_text() { sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' "$1"; }

# --- checks ---------------------------------------------------------------------------------

check_files() {
  # An unusual prefix inside a DESTDIR: every file must land under DESTDIR/prefix.
  local prefix=/opt/pellimo-test
  local root
  root=$(install_build "$prefix")
  (cd "$work/dest" && find . ! -type d | LC_ALL=C sort) >"$work/all"
  if grep -v "^\./${prefix#/}/" "$work/all"; then fail "files installed outside the prefix"; fi
  (cd "$root" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort) >"$work/installed"
  sed "s/@APP_ID@/$app_id/" "$here/installed_files.txt" | LC_ALL=C sort >"$work/expected"
  same_list "$work/expected" "$work/installed" "the installed file list"

  for program in pellimo pellimo-cli; do
    [[ -x $root/bin/$program ]] || fail "bin/$program is not executable"
  done
  # From another working directory, nothing of the build tree is needed.
  local shown
  shown=$(cd / && "$root/bin/pellimo-cli" --version) || fail "installed pellimo-cli --version failed"
  [[ $shown == "pellimo-cli $version" ]] || fail "pellimo-cli --version says '$shown'"

  # Each icon is drawn at the size its folder names.
  local png size
  for png in "$root"/share/icons/hicolor/*x*/apps/*.png; do
    size=$(basename "$(dirname "$(dirname "$png")")")
    [[ $(identify -format '%wx%h' "$png") == "$size" ]] || fail "$png is not $size"
  done
  cmp -s "$root/share/doc/pellimo/LICENSE" "$src/LICENSE" || fail "share/doc/pellimo/LICENSE"
}

check_desktop() {
  local root entry
  root=$(install_build /usr)
  entry=$root/share/applications/$app_id.desktop
  desktop-file-validate "$entry" >"$work/validate" 2>&1 || true
  [[ ! -s $work/validate ]] || fail "desktop-file-validate: $(cat "$work/validate")"
  # Each key the menu and the launcher rely on, with the value they need.
  local key want got
  while IFS='=' read -r key want; do
    got=$(entry_value "$key" "$entry")
    [[ $got == "$want" ]] || fail "$key is '$got', not '$want'"
  done <<EOF_KEYS
Type=Application
Exec=pellimo
Icon=$app_id
StartupWMClass=pellimo
Terminal=false
Name[ja]=アニメーションGIF作成
EOF_KEYS
  for key in Name GenericName GenericName[ja] Comment Comment[ja] Keywords Keywords[ja] \
             Categories; do
    [[ -n $(entry_value "$key" "$entry") ]] || fail "no $key"
  done
  grep -q '^Categories=.*Graphics;' "$entry" || fail "not in the Graphics category"
  # The icon the entry names is installed at every size of the theme, and as SVG.
  local size
  for size in 16 24 32 48 64 128 256 512; do
    [[ -f $root/share/icons/hicolor/${size}x$size/apps/$app_id.png ]] || fail "no ${size}px icon"
  done
  [[ -f $root/share/icons/hicolor/scalable/apps/$app_id.svg ]] || fail "no scalable icon"
}

check_metainfo() {
  local root file
  root=$(install_build /usr)
  file=$root/share/metainfo/$app_id.metainfo.xml
  appstreamcli validate --no-net "$file" >"$work/validate" 2>&1 ||
    fail "appstreamcli validate: $(cat "$work/validate")"
  grep -q "<id>$app_id</id>" "$file" || fail "the component id is not $app_id"
  grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$file" ||
    fail "the launchable is not $app_id.desktop"
  grep -q '<project_license>MIT</project_license>' "$file" || fail "the licence is not MIT"
  head -n 1 "$src/LICENSE" | grep -q '^MIT License$' || fail "LICENSE is not the MIT licence"
  # The newest release, listed first, is this version; the package's changelog agrees.
  local release
  release=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$file" | head -n 1)
  [[ $release == "$version" ]] || fail "the newest release is '$release', the project is $version"
  local changelog
  changelog=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
  [[ $changelog == "$version" ]] || fail "debian/changelog is at $changelog, the project at $version"
  # The screenshots are those of the README.
  local images shot
  images=$(sed -n 's|.*<image[^>]*>[^<]*/\(docs/[^<]*\)</image>.*|\1|p' "$file")
  [[ -n $images ]] || fail "no screenshots"
  for shot in $images; do
    [[ -f $src/$shot ]] || fail "screenshot $shot is not in the source"
    grep -q "($shot)" "$src/README.md" || fail "screenshot $shot is not in the README"
  done
  grep -o '(docs/[^)]*\.png)' "$src/README.md" | tr -d '()' | sort >"$work/readme-shots"
  tr ' ' '\n' <<<"$images" | sort >"$work/meta-shots"
  same_list "$work/readme-shots" "$work/meta-shots" "the metainfo's screenshots"
}

check_manpages() {
  local root
  root=$(install_build /usr)
  local pages=(
    "$root/share/man/man1/pellimo.1" "$root/share/man/ja/man1/pellimo.1"
    "$root/share/man/man1/pellimo-cli.1" "$root/share/man/ja/man1/pellimo-cli.1"
  )
  local page
  for page in "${pages[@]}"; do
    groff -k -K utf8 -man -Tutf8 -ww -z "$page" >"$work/groff" 2>&1 || true
    [[ ! -s $work/groff ]] || fail "groff on $page: $(cat "$work/groff")"
    grep -q "^\.TH .* \"Pellimo $version\"" "$page" || fail "$page is not for version $version"
  done

  # Every option of --help is documented in both pages of pellimo-cli, and every long
  # option the pages name exists.
  "$root/bin/pellimo-cli" --help >"$work/help"
  grep -oE '^ +(-[a-zA-Z], )?--[a-z-]+' "$work/help" | grep -oE -- '--?[a-zA-Z-]+' | sort -u \
    >"$work/options"
  [[ $(wc -l <"$work/options") -ge 8 ]] ||
    fail "found only $(wc -l <"$work/options") options in --help"
  local option text
  for page in "$root/share/man/man1/pellimo-cli.1" "$root/share/man/ja/man1/pellimo-cli.1"; do
    text=$(man_text "$page")
    while read -r option; do
      grep -qE -- "(^|[^a-z-])$option([^a-z-]|$)" <<<"$text" || fail "$page lacks $option"
    done <"$work/options"
    grep -oE -- '--[a-z][a-z-]*' <<<"$text" | sort -u >"$work/page-options"
    while read -r option; do
      grep -qx -- "$option" "$work/options" || fail "$page documents $option, which --help lacks"
    done <"$work/page-options"
    # Exit codes: those of the help, each an entry of the page.
    local code
    for code in $(sed -n 's/^終了コード: //p' "$work/help" | grep -oE '[0-9]+'); do
      grep -qx "\.B $code" "$page" || fail "$page lacks exit code $code"
    done
  done

  # The Japanese pages keep up with the English ones, section for section, entry for entry.
  local name
  for name in pellimo.1 pellimo-cli.1; do
    for macro in SH TP EX; do
      [[ $(grep -c "^\.$macro" "$src/man/$name") == $(grep -c "^\.$macro" "$src/man/ja/$name") ]] ||
        fail "man/$name and man/ja/$name have different numbers of .$macro"
    done
  done
}

check_icons() {
  # The committed icons are what tools/make_icons draws today.
  "$build/tools/make_icons" "$work/icons" "$app_id" || fail "make_icons failed"
  (cd "$src/data/icons" && find . -type f | sort) >"$work/committed"
  (cd "$work/icons" && find . -type f | sort) >"$work/drawn"
  same_list "$work/drawn" "$work/committed" "data/icons"
  local file differ
  while read -r file; do
    if [[ $file == *.png ]]; then
      differ=$(compare -metric AE "$src/data/icons/$file" "$work/icons/$file" null: 2>&1) || true
      [[ $differ == 0 ]] ||
        fail "data/icons/$file differs from the drawing in $differ pixels: redraw it"
    else
      cmp -s "$src/data/icons/$file" "$work/icons/$file" ||
        fail "data/icons/$file is not what make_icons writes"
    fi
  done <"$work/committed"
}

check_package() {
  rm -rf "$package_dir"
  mkdir -p "$package_dir"
  DEB_BUILD_OPTIONS=noddebs "$src/tools/make-deb.sh" --prebuilt "$build" --output "$package_dir" \
    >"$work/made" || fail "tools/make-deb.sh failed"
  local deb
  deb=$package_dir/pellimo_${version}_$(dpkg --print-architecture).deb
  [[ -f $deb ]] || fail "no $deb; made: $(cat "$work/made")"

  # Control fields.
  local field want got
  while IFS='|' read -r field want; do
    got=$(dpkg-deb -f "$deb" "$field")
    [[ $got == "$want" ]] || fail "$field is '$got', not '$want'"
  done <<EOF_FIELDS
Package|pellimo
Version|$version
Architecture|$(dpkg --print-architecture)
Section|graphics
Priority|optional
Recommends|fonts-noto-cjk, qt6-translations-l10n
EOF_FIELDS
  [[ -n $(dpkg-deb -f "$deb" Maintainer) ]] || fail "no Maintainer"
  # Read whole before matching: a reader that stops early would break the pipe under pipefail.
  local description
  description=$(dpkg-deb -f "$deb" Description)
  [[ ${description%%$'\n'*} == *'animated GIF'* ]] || fail "Description"
  # Dependencies computed from the binaries: the libraries they link, with versions.
  local depends library
  depends=$(dpkg-deb -f "$deb" Depends)
  for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libpng16-16 \
                 libjpeg62-turbo libgif7; do
    [[ ", $depends" == *", $library (>= "* ]] || fail "Depends lacks $library: $depends"
  done

  # Contents.
  dpkg-deb -c "$deb" | awk '$1 ~ /^[-l]/ {print $6}' | LC_ALL=C sort >"$work/contents"
  sed "s/@APP_ID@/$app_id/" "$here/package_files.txt" | LC_ALL=C sort >"$work/expected"
  same_list "$work/expected" "$work/contents" "the package's file list"
  if dpkg-deb -c "$deb" | awk '{print $2}' | grep -v '^root/root$'; then
    fail "files not owned by root"
  fi

  # lintian: no error; the warnings and notes go to the log.
  lintian --display-info --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 || true
  cat "$work/lintian" >&2
  if grep -q '^E: ' "$work/lintian"; then fail "lintian reports errors"; fi

  dpkg-deb -x "$deb" "$package_dir/root"
  say "$deb made and unpacked in $package_dir/root"
}

check_packaged_programs() {
  local root=$package_dir/root
  [[ -x $root/usr/bin/pellimo-cli ]] || fail "no unpacked package in $root (install.Package)"
  cd "$work"

  local shown
  shown=$("$root/usr/bin/pellimo-cli" --version) || fail "pellimo-cli --version failed"
  [[ $shown == "pellimo-cli $version" ]] || fail "pellimo-cli --version says '$shown'"
  # A small conversion: two pictures of different sizes, the second fitted into the first.
  convert -size 8x6 xc:'#87ceeb' -fill '#ff0000' -draw 'rectangle 2,2 4,3' a.png
  convert -size 4x4 xc:'#00ff00' b.png
  "$root/usr/bin/pellimo-cli" -q -o out.gif -d 30,40 -l 2 a.png b.png ||
    fail "pellimo-cli could not convert two pictures"
  [[ $(identify -format '%wx%h %T;' out.gif) == "8x6 30;8x6 40;" ]] ||
    fail "the GIF is $(identify -format '%wx%h %T;' out.gif)"

  # The window, started as the menu entry starts it, until it shows.
  if ! command -v Xvfb >/dev/null; then
    say "SKIPPED the window: Xvfb is not installed (tools/install-deps.sh --test installs it)"
    exit 77
  fi
  Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp 9>"$work/display" 2>"$work/xvfb.log" &
  pids+=($!)
  local _
  for _ in $(seq 100); do
    [[ -s $work/display ]] && break
    sleep 0.1
  done
  if [[ ! -s $work/display ]]; then
    say "SKIPPED the window: Xvfb did not start: $(tail -n 3 "$work/xvfb.log" | tr '\n' ' ')"
    exit 77
  fi
  export DISPLAY=:$(head -n 1 "$work/display")
  local entry=$root/usr/share/applications/$app_id.desktop
  local exec
  exec=$(entry_value Exec "$entry")
  PATH=$root/usr/bin:$PATH QT_QPA_PLATFORM=xcb "$exec" >"$work/pellimo.log" 2>&1 &
  local app=$!
  pids+=("$app")
  local window
  window=$(timeout 60 xdotool search --sync --onlyvisible --name '^アニメーションGIF作成$') ||
    fail "the window did not show: $(tail -n 20 "$work/pellimo.log")"
  window=${window%%$'\n'*}
  # The launcher groups the window under the entry's icon by its WM_CLASS.
  local wm_class startup
  wm_class=$(xprop -id "$window" WM_CLASS)
  startup=$(entry_value StartupWMClass "$entry")
  grep -q "\"$startup\"\$" <<<"$wm_class" || fail "WM_CLASS is $wm_class, the entry says $startup"
  # The 終了 button ends the program with 0.
  xdotool mousemove --window "$window" 725 527 click 1
  local status=0
  timeout 60 tail --pid="$app" -f /dev/null || fail "the program did not end"
  wait "$app" || status=$?
  [[ $status -eq 0 ]] || fail "the program ended with $status: $(tail -n 20 "$work/pellimo.log")"
}

case $check in
  files) check_files ;;
  desktop) check_desktop ;;
  metainfo) check_metainfo ;;
  manpages) check_manpages ;;
  icons) check_icons ;;
  package) check_package ;;
  packaged-programs) check_packaged_programs ;;
  *) fail "unknown check" ;;
esac
say passed
