#!/usr/bin/env bash
# Cross-builds DeRavIzirud for 64-bit Windows on Debian 12 (as root), from nothing:
#  1. installs MinGW-w64 and the host's Qt tools, and adds deb-src entries for Debian's mirror
#     when apt has none;
#  2. builds the Windows libraries (Qt, PCRE2, zlib; scripts/windows-deps.sh) from Debian's
#     source packages into the cache, once: a build is reused while its recipe (that script,
#     cmake/mingw-w64.cmake, the compiler and the source packages' versions) is unchanged;
#  3. builds the project, viewer and tests included, into build-windows/ (or $BUILD_DIR);
#  4. lays out the runnable folder build-windows/DeRavIzirud/ (the programs, the Qt and
#     MinGW-w64 runtime DLLs, the Qt plugins) and zips it as build-windows/DeRavIzirud-VERSION-win64.zip.
# The cache is $DERAVIZIRUD_WINDOWS_CACHE, by default ~/.cache/deravizirud-windows (about 1 GB
# for the built libraries; the source packages, 50 MB, stay there too). Further arguments go to
# the project's CMake configuration.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
cache=${DERAVIZIRUD_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/deravizirud-windows}
build_dir=${BUILD_DIR:-build-windows}
triplet=x86_64-w64-mingw32
# Debian 12's own versions, so that every machine builds the same libraries.
source_packages=(qt6-base=6.4.2+dfsg-10 pcre2=10.42-1 zlib=1:1.2.13.dfsg-1)

# 1. Packages, and Debian's source packages reachable through apt.
packages=(cmake ninja-build pkg-config dpkg-dev zip g++-mingw-w64-x86-64-posix
          qt6-base-dev qt6-base-dev-tools)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  [[ $(id -u) -eq 0 ]] || { echo "build-windows: missing packages: ${missing[*]} (run as root)" >&2; exit 1; }
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
if ! apt-get source --print-uris -qq "${source_packages[@]}" >/dev/null 2>&1; then
  [[ $(id -u) -eq 0 ]] || { echo "build-windows: apt has no deb-src entries (run as root)" >&2; exit 1; }
  # The same mirrors and suites as Debian 12's own entries, for source packages.
  cat >/etc/apt/sources.list.d/deravizirud-src.sources <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  apt-get update -qq
fi

# 2. The Windows libraries, keyed by their recipe.
source_files=$(apt-get source --print-uris -qq "${source_packages[@]}" | awk '{print $2}' | sort)
key=$( { cat scripts/windows-deps.sh cmake/mingw-w64.cmake; "$triplet-g++-posix" --version | head -n 1
         echo "$source_files"; } | sha256sum | cut -c1-16)
deps=$cache/deps-$key
if [[ ! -f $deps/.complete ]]; then
  # The source packages of these versions alone (windows-deps.sh takes the one of each name).
  mkdir -p "$cache/sources"
  for f in "$cache"/sources/*; do
    [[ -e $f ]] && ! grep -qxF "$(basename "$f")" <<<"$source_files" && rm -f "$f"
  done
  (cd "$cache/sources" && for f in $source_files; do [[ -f $f ]] || exit 1; done) ||
    (cd "$cache/sources" && apt-get source --download-only -qq "${source_packages[@]}" 2>&1 >/dev/null |
       grep -v '^W: Download is performed unsandboxed' >&2 || true)
  start=$SECONDS
  echo "build-windows: building the Windows libraries into $deps"
  rm -rf "$deps" "$cache/work"
  scripts/windows-deps.sh "$cache/sources" "$cache/work" "$deps"
  rm -rf "$cache/work"
  touch "$deps/.complete"
  echo "build-windows: Windows libraries built in $((SECONDS - start)) s"
fi
if [[ ${1:-} == --deps-only ]]; then
  exit 0
fi

# 3. The project. CMake looks for libraries and packages only in the cache's prefix and in
# MinGW-w64's folder; pkg-config reads only the prefix's .pc files; Qt's tools are the host's.
gcc_runtime=$(dirname "$("$triplet-g++-posix" -print-libgcc-file-name)")
mingw_runtime=/usr/$triplet/lib
winpath() { local p; for p; do printf 'Z:%s;' "${p//\//\\}"; done; }
mkdir -p "$build_dir"
# A build folder configured against other libraries (an older recipe) starts afresh: CMake keeps
# the paths it found in its cache.
if [[ -f $build_dir/CMakeCache.txt ]] && ! grep -qxF "CMAKE_PREFIX_PATH:UNINITIALIZED=$deps" "$build_dir/CMakeCache.txt"; then
  rm -rf "$build_dir/CMakeCache.txt" "$build_dir/CMakeFiles"
fi
# ctest's emulator: runs a program of the build under wine (64-bit) with the DLL folders on its
# path. A QtTest program without a console sends its log to the debugger's output, which Wine
# drops: the log goes to a file, printed afterwards.
{
  echo '#!/usr/bin/env bash'
  echo "export WINEPATH='$(winpath "$deps/bin" "$gcc_runtime" "$mingw_runtime")'"
  cat <<'EOF'
export WINEDEBUG=${WINEDEBUG:--all}
case $(basename "$1") in
  tst_*.exe)
    log=$(mktemp)
    wine "$@" -o "Z:${log//\//\\},txt" && status=0 || status=$?
    cat "$log"
    rm -f "$log"
    exit "$status" ;;
esac
exec wine "$@"
EOF
} >"$build_dir/wine-run.sh"
chmod +x "$build_dir/wine-run.sh"
start=$SECONDS
PKG_CONFIG_LIBDIR=$deps/lib/pkgconfig cmake -S . -B "$build_dir" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  -DCMAKE_PREFIX_PATH="$deps" -DCMAKE_FIND_ROOT_PATH="$deps" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$(cd "$build_dir" && pwd)/wine-run.sh" "$@" >/dev/null
cmake --build "$build_dir" -j "${JOBS:-$(nproc)}"
echo "build-windows: project built in $((SECONDS - start)) s"

# 4. The runnable folder: the programs, the DLLs they load (followed through the import tables
# of the programs, the plugins and the DLLs themselves) and the Qt plugins the viewer needs.
folder=$build_dir/DeRavIzirud
rm -rf "$folder"
mkdir -p "$folder/platforms"
cp "$build_dir/src/app/deravizirud.exe" "$build_dir/src/app/deravizirud-cli.exe" "$folder/"
cp "$deps/plugins/platforms/qwindows.dll" "$folder/platforms/"
if [[ -f $deps/plugins/styles/qwindowsvistastyle.dll ]]; then
  mkdir -p "$folder/styles"
  cp "$deps/plugins/styles/qwindowsvistastyle.dll" "$folder/styles/"
fi
pending=("$folder"/*.exe "$folder"/*/*.dll)
while ((${#pending[@]})); do
  file=${pending[0]}
  pending=("${pending[@]:1}")
  for dll in $("$triplet-objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p'); do
    [[ -e $folder/$dll ]] && continue
    # A DLL found in none of these folders is one of Windows' own.
    for dir in "$deps/bin" "$gcc_runtime" "$mingw_runtime"; do
      if [[ -f $dir/$dll ]]; then
        cp "$dir/$dll" "$folder/"
        pending+=("$folder/$dll")
        break
      fi
    done
  done
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
zip=DeRavIzirud-$version-win64.zip
rm -f "$build_dir/$zip"
(cd "$build_dir" && cmake -E tar cf "$zip" --format=zip DeRavIzirud)
echo "build-windows: $folder ($(du -sh "$folder" | cut -f1)) and $build_dir/$zip ($(du -h "$build_dir/$zip" | cut -f1))"
