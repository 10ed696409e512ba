#!/usr/bin/env bash
# Installs what building, running and testing DeRavIzirud needs on Debian 12 (as root).
#   scripts/install-deps.sh          build and run
#   scripts/install-deps.sh --test   also what the tests need (virtual display, D-Bus, ...)
set -euo pipefail

build_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6dbus6 libqt6opengl6-dev libgl-dev
  libpcre2-dev
  libdw-dev
  zlib1g-dev
  python3
  fonts-dejavu-core
  # Tahoma's metrics, for which the window's widths are made (loaded at start when the
  # system has no Tahoma)
  fonts-wine
  # the Debian package: its dependencies are computed from the shared libraries
  dpkg-dev file
)
test_packages=(
  xvfb xauth x11-utils xdotool imagemagick dbus dbus-x11
  libreoffice-calc-nogui python3-openpyxl
  xdg-utils file shared-mime-info
  # checks of the desktop entry and the manual pages
  desktop-file-utils groff-base
  # the notification area: a window manager, a notification daemon, a StatusNotifier watcher
  # and tray host, gdbus
  openbox dunst haskell-status-notifier-item-utils haskell-gtk-sni-tray-utils libglib2.0-bin
  # the Windows compile check (scripts/check-windows.sh), and the Windows build's tests
  # under wine (scripts/test-windows.sh; scripts/build-windows.sh installs what it needs)
  g++-mingw-w64-x86-64-posix wine wine64
  # the fuzz targets (scripts/fuzz.sh): clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-14-dev
)

packages=("${build_packages[@]}")
if [[ "${1:-}" == "--test" ]]; then
  packages+=("${test_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "missing packages: ${missing[*]} (run this script as root to install them)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
