#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need;
# with --bench also what the benchmarks compare with (mpv, ffmpeg's tools),
# what makes the link lossy (nftables), draws the charts (matplotlib) and
# profiles (perf).
# Idempotent: when everything is present it does nothing (no apt-get update either).
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang lld libclang-rt-14-dev clang-format
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev libqt6webenginecore6-bin
  qt6-webchannel-dev qt6-websockets-dev libqt6opengl6-dev libgl-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libyuv-dev
  libx11-dev libxext-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  qt6-wayland weston
  # The system's software GL (llvmpipe), on X11 and Wayland: the GL path's tests.
  libgl1-mesa-dri libglx-mesa0 libegl-mesa0
  xvfb xauth x11-utils xdotool imagemagick poppler-utils python3
  fonts-dejavu-core fonts-liberation2
  haxe
)
# npm installs the SWF runtime at build time. A machine may already have npm
# from another Node.js distribution, which Debian's package would conflict
# with: only a machine without the command gets Debian's.
if ! command -v npm >/dev/null 2>&1; then
  PACKAGES+=(npm)
fi
if [ "${1:-}" = --bench ]; then
  PACKAGES+=(mpv ffmpeg nftables python3-matplotlib linux-perf)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
