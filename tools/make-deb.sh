#!/usr/bin/env bash
# Builds the Debian package pellimo_<version>_<arch>.deb with Debian's own tools
# (dpkg-buildpackage, debhelper: runtime dependencies from dpkg-shlibdeps, stripped binaries,
# compressed manual pages and changelog).
#
#   tools/make-deb.sh [--output DIR]                  build from this source tree (installs
#                                                     what is missing first); default DIR: build-deb
#   tools/make-deb.sh --prebuilt BUILD --output DIR   package an existing, built CMake build
#
# The source is copied first, so the tree is left as it was and the package always starts
# from a clean copy: the files debhelper leaves in debian/ never reach the next build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

output=$root/build-deb
prebuilt=
while [[ $# -gt 0 ]]; do
  case $1 in
    --output) output=$2; shift 2 ;;
    --prebuilt) prebuilt=$(cd "$2" && pwd); shift 2 ;;
    *) echo "usage: $0 [--prebuilt BUILD_DIR] [--output DIR]" >&2; exit 2 ;;
  esac
done

if [[ -z $prebuilt ]]; then
  "$root/tools/install-deps.sh" --deb
else
  # Packaging a test build must not change the machine: what is missing is an error.
  for tool in dpkg-buildpackage dh; do
    if ! command -v "$tool" >/dev/null; then
      echo "make-deb: $tool is missing (tools/install-deps.sh --deb)" >&2
      exit 1
    fi
  done
fi

version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
mkdir -p "$output"
output=$(cd "$output" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/pellimo-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
tree=$work/pellimo-$version

mkdir "$tree"
if [[ -n $prebuilt ]]; then
  # The build directory holds the binaries and the install rules; only debian/ is needed.
  cp -a "$root/debian" "$tree/"
elif git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # Tracked files and new ones not ignored: no build directories, no editor files.
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
     xargs -0 cp --parents -a -t "$tree" --)
else
  (cd "$root" && tar -c --exclude='./build*' .) | (cd "$tree" && tar -x)
fi

options=(-b --no-sign -Jauto)
# A prebuilt tree is packaged as it is: no build dependencies to check, nothing to clean.
[[ -n $prebuilt ]] && options+=(-d -nc)
(cd "$tree" && PELLIMO_PREBUILT=$prebuilt dpkg-buildpackage "${options[@]}") >"$work/build.log" 2>&1 || {
  tail -n 40 "$work/build.log" >&2
  echo "make-deb: dpkg-buildpackage failed" >&2
  exit 1
}

shopt -s nullglob
made=("$work"/*.deb "$work"/*.buildinfo "$work"/*.changes)
[[ ${#made[@]} -gt 0 ]] || { echo "make-deb: no package was made" >&2; exit 1; }
mv -f "${made[@]}" "$output/"
for file in "${made[@]}"; do
  if [[ $file == *.deb ]]; then printf '%s\n' "$output/$(basename "$file")"; fi
done
