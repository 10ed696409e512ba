#!/usr/bin/env bash
# Compiles every program source that CMake builds on Windows with Debian's MinGW-w64 compiler,
# syntax only, so that the Windows branches of the code are at least compiled. Qt's Linux
# headers stand in for the Windows ones: the compiler defines _WIN32, so Qt's headers take
# their Windows branches (Q_OS_WIN) and windows.h comes from MinGW-w64. The sources, the
# folders and the project's definitions come from the CMake files (scripts/windows-sources.cmake);
# UNICODE and _UNICODE are what Qt's own Windows builds add to every target.
# Fails on any error or warning.
#   scripts/check-windows.sh        every source
#   scripts/check-windows.sh FILE   only these (paths as CMake lists them)
set -euo pipefail
cd "$(dirname "$0")/.."

cxx=${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
if ! command -v "$cxx" >/dev/null; then
  echo "check-windows: $cxx is missing (scripts/install-deps.sh --test installs it)" >&2
  exit 1
fi
qt=${QT_HEADERS:-/usr/include/$(gcc -print-multiarch)/qt6}

# What the CMake files write (CPack's configuration) goes to a scratch folder.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
listing=$(cmake -DDVZ_SCRATCH="$scratch" -P scripts/windows-sources.cmake)
flags=(-fsyntax-only -std=c++20 -Wall -Wextra -Werror -DUNICODE -D_UNICODE)
sources=()
while read -r dashes kind value; do
  [[ $dashes == -- ]] || continue
  case $kind in
    define) flags+=("-D$value") ;;
    include) flags+=("-I$value") ;;
    source) sources+=("$value") ;;
  esac
done <<<"$listing"
if ((${#sources[@]} == 0)); then
  echo "check-windows: no sources found in the CMake files" >&2
  exit 1
fi
if (($#)); then
  sources=("$@")
fi

# Headers of the libraries the program uses that MinGW-w64 does not ship: only these files,
# never the rest of the Linux system headers.
third_party=$scratch/include
mkdir "$third_party"
for header in zlib.h zconf.h pcre2.h; do
  ln -s "/usr/include/$header" "$third_party/$header"
done
flags+=(-isystem "$qt" -isystem "$qt/QtCore" -isystem "$qt/QtGui" -isystem "$qt/QtWidgets"
        -isystem "$third_party")

# The check means something only while Qt's headers do see Windows.
if ! printf '#include <QtGlobal>\n#ifndef Q_OS_WIN\n#error Q_OS_WIN is not defined\n#endif\n' \
    | "$cxx" "${flags[@]}" -x c++ -; then
  echo "check-windows: Qt's headers do not take their Windows branches with $cxx" >&2
  exit 1
fi

# Every source is compiled, and every failure shown, before the script fails.
export cxx
if printf '%s\0' "${sources[@]}" \
    | xargs -0 -n 1 -P "$(nproc)" bash -c '"$cxx" "$@" || { echo "check-windows: ${@: -1} fails" >&2; exit 1; }' _ "${flags[@]}"; then
  echo "check-windows: ${#sources[@]} sources compile for Windows"
else
  echo "check-windows: failed" >&2
  exit 1
fi
