#!/usr/bin/env bash
# Builds the Debian package deravizirud_VERSION_ARCH.deb from the build in build/ (or $BUILD_DIR)
# into its folder package/ and prints its path; extra arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh "$@"
build_dir=${BUILD_DIR:-build}
rm -f "$build_dir"/package/deravizirud_*.deb
(cd "$build_dir" && cpack -G DEB -B "$PWD/package" >cpack.log 2>&1) || { cat "$build_dir/cpack.log" >&2; exit 1; }
ls "$build_dir"/package/deravizirud_*.deb
