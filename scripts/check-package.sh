#!/usr/bin/env bash
# Builds the Debian package, unpacks it with dpkg -x into a temporary folder and runs the
# unpacked command-line tool from there: its version is the package's, and its dump of the
# bundled sample is the build's. Also checks the package's name, its dependencies and that
# it holds the desktop entry, the icons and the manual pages.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/package.sh
build_dir=${BUILD_DIR:-build}
deb=$(ls "$build_dir"/package/deravizirud_*.deb)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

fail() { echo "check-package: $*" >&2; exit 1; }
[[ $(dpkg-deb -f "$deb" Package) == deravizirud ]] || fail "package name: $(dpkg-deb -f "$deb" Package)"
version=$(dpkg-deb -f "$deb" Version)
depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6core6 libqt6widgets6 libpcre2-16-0 libdw1; do
  [[ $depends == *"$library "* ]] || fail "no dependency on $library: $depends"
done
dpkg -x "$deb" "$root"
for path in usr/bin/deravizirud usr/share/applications/deravizirud.desktop \
            usr/share/man/man1/deravizirud.1.gz usr/share/man/man1/deravizirud-cli.1.gz \
            usr/share/icons/hicolor/{16x16,32x32,48x48,64x64,128x128,256x256}/apps/deravizirud.png; do
  [[ -f $root/$path ]] || fail "missing in the package: $path"
done

cli=$root/usr/bin/deravizirud-cli
echo "$deb: $("$cli" --version)"
[[ $("$cli" --version) == "deravizirud-cli $version" ]] || fail "the tool's version is not the package's $version"
sample=examples/SAMPLE-PC.norvane.xrwren.log
"$cli" dump "$sample" >"$root/installed.jsonl"
"$build_dir/src/app/deravizirud-cli" dump "$sample" >"$root/built.jsonl"
[[ -s $root/installed.jsonl ]] || fail "the unpacked tool printed no record"
cmp -s "$root/installed.jsonl" "$root/built.jsonl" || fail "the unpacked tool's dump differs from the build's"
echo "the unpacked tool dumped $(wc -l <"$root/installed.jsonl") records of $sample"
