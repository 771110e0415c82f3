#!/usr/bin/env bash
# Installs the Debian packages the project needs, and only those that are missing.
#   tools/install-deps.sh          what building and running the program needs
#   tools/install-deps.sh --test   also what the whole test run needs
#   tools/install-deps.sh --bench  also what bench/compare_imagemagick.sh,
#                                  bench/compare_optimize.sh (gifski, optional, from npm),
#                                  bench/compare_budget.sh, bench/compare_lossy.sh,
#                                  tools/frame_timing.sh and tools/load_timing.sh need
#   tools/install-deps.sh --deb    also what tools/make-deb.sh needs to build the package
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libpng-dev libjpeg-dev libgif-dev zlib1g-dev libxcb1-dev
  libgtest-dev libbenchmark-dev
  fonts-noto-cjk qt6-translations-l10n
)
# ISA-L inflates PNG image data faster than zlib; Debian builds it for amd64 (elsewhere the
# build goes without it).
if [[ $(dpkg --print-architecture) == amd64 ]]; then
  packages+=(libisal-dev)
fi
if [[ "${1:-}" == "--bench" ]]; then
  packages+=(imagemagick time bc plasma-workspace-wallpapers fontconfig)
  packages+=(xvfb xdotool x11-utils openbox ffmpeg gifsicle)
fi
if [[ "${1:-}" == "--deb" || "${1:-}" == "--test" ]]; then
  packages+=(debhelper dpkg-dev)
fi
if [[ "${1:-}" == "--test" ]]; then
  packages+=(
    clang clang-format libclang-rt-14-dev
    xvfb xdotool x11-utils imagemagick openbox
    lintian desktop-file-utils appstream groff-base
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}" >&2
sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
