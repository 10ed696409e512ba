#!/usr/bin/env bash
# Builds the libraries the Windows build needs, from Debian's own source packages, with
# MinGW-w64 and the toolchain file cmake/mingw-w64.cmake, and installs them into PREFIX:
#   zlib    the static library (the target zlibstatic: the shared one does not build, its
#           resource file fails), as lib/libz.a
#   PCRE2   8- and 16-bit, with JIT, static, with its pkg-config files
#   Qt      Core, Gui, Widgets, Test, Concurrent, Xml and the windows platform plugin, as DLLs;
#           Qt's own tools (moc, rcc, uic) are the host's (qt6-base-dev-tools)
# This file is the recipe: scripts/build-windows.sh reuses a PREFIX built by it while this
# file, the toolchain file, the compiler and the source packages' versions are the same.
#   scripts/windows-deps.sh SOURCES WORK PREFIX
# SOURCES holds the source packages (apt-get source --download-only), WORK is scratch space.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
sources=$1 work=$2 prefix=$3
toolchain=$top/cmake/mingw-w64.cmake
jobs=${JOBS:-$(nproc)}

mkdir -p "$work" "$prefix"
# One source package unpacked, Debian's patches applied; prints its folder.
unpack() {
  local dsc
  dsc=$(ls "$sources"/"$1"_*.dsc | head -n 1)
  rm -rf "$work/$1"
  dpkg-source --no-check -x "$dsc" "$work/$1" >/dev/null
  echo "$work/$1"
}
configure() {
  cmake -G Ninja -Wno-dev -Wno-deprecated -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" "$@" >/dev/null
}

echo "windows-deps: zlib"
src=$(unpack zlib)
configure -S "$src" -B "$work/zlib-build"
cmake --build "$work/zlib-build" -j "$jobs" --target zlibstatic >/dev/null
install -D -m 644 "$work/zlib-build/libzlibstatic.a" "$prefix/lib/libz.a"
install -D -m 644 -t "$prefix/include" "$src/zlib.h" "$work/zlib-build/zconf.h"

echo "windows-deps: PCRE2"
src=$(unpack pcre2)
configure -S "$src" -B "$work/pcre2-build" -DBUILD_SHARED_LIBS=OFF -DPCRE2_BUILD_PCRE2_8=ON \
  -DPCRE2_BUILD_PCRE2_16=ON -DPCRE2_SUPPORT_JIT=ON -DPCRE2_BUILD_PCRE2GREP=OFF \
  -DPCRE2_BUILD_TESTS=OFF
cmake --build "$work/pcre2-build" -j "$jobs" >/dev/null
cmake --install "$work/pcre2-build" >/dev/null
# A static PCRE2 is declared so to its users: without PCRE2_STATIC its header declares the
# functions as imported from a DLL.
sed -i 's/^Cflags: .*/& -DPCRE2_STATIC/' "$prefix"/lib/pkgconfig/libpcre2-*.pc

echo "windows-deps: Qt (the longest part)"
src=$(unpack qt6-base)
# Debian's source leaves out the Wintab headers (src/3rdparty/wintab) for their licence, so
# no tablet events; the windows platform plugin needs OpenGL on (MinGW-w64 has opengl32).
# Without Direct2D, Qt's Gui leaves out the DirectWrite font database that the platform plugin
# would create, so the plugin is built with the GDI one (DirectWrite off).
# PCRE2, zlib, double-conversion, FreeType, HarfBuzz, libpng and libjpeg are Qt's bundled ones.
configure -S "$src" -B "$work/qt-build" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
  -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
  -DFEATURE_icu=OFF -DFEATURE_tabletevent=OFF -DFEATURE_direct2d=OFF -DFEATURE_directwrite=OFF \
  -DFEATURE_directwrite3=OFF -DFEATURE_vulkan=OFF \
  -DFEATURE_system_pcre2=OFF -DFEATURE_system_zlib=OFF -DFEATURE_system_doubleconversion=OFF \
  -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_png=OFF \
  -DFEATURE_system_jpeg=OFF -DFEATURE_opengl=ON
cmake --build "$work/qt-build" -j "$jobs" >"$work/qt-build.log" 2>&1 || {
  tail -n 60 "$work/qt-build.log" >&2
  exit 1
}
cmake --install "$work/qt-build" >/dev/null
[[ -f $prefix/plugins/platforms/qwindows.dll ]] || { echo "windows-deps: Qt built no windows platform plugin" >&2; exit 1; }
echo "windows-deps: done"
