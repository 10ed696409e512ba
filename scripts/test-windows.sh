#!/usr/bin/env bash
# Builds the Windows programs (scripts/build-windows.sh) and tests them under wine64, in a
# temporary wine prefix and an X server of their own:
#  - the test suites of the Windows build (ctest in build-windows/, each program under wine64):
#    engine, application log, replication, export, platform, command-line tool, and the
#    Windows-only behaviours (tests/windows);
#  - the runnable folder's command-line tool gives the same records as the Linux build's
#    (when build/ has one) on the bundled samples;
#  - the runnable folder's viewer opens the bundled sample log (a screenshot of it goes to
#    $WINDOWS_SCREENSHOT when set).
# Further arguments go to ctest (for example -R tst_windows).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
scripts/install-deps.sh --test
bash scripts/build-windows.sh
build_dir=${BUILD_DIR:-build-windows}

work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  # Wine's server of this prefix ends with it.
  WINEPREFIX=$work/wine wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
source tests/tools/start_xvfb.sh
start_xvfb 150 199 "$work/xvfb.log" || exit 1

export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
start=$SECONDS
wineboot --init >/dev/null 2>&1
echo "test-windows: wine prefix made in $((SECONDS - start)) s"

start=$SECONDS
(cd "$build_dir" && ctest --output-on-failure -j 2 --timeout 300 "$@")
echo "test-windows: suites run in $((SECONDS - start)) s"

# The runnable folder on its own (no DLL path): the command-line tool against the Linux build.
folder=$build_dir/DeRavIzirud
for sample in examples/*.log; do
  env -u WINEPATH wine "$folder/deravizirud-cli.exe" dump "Z:${top//\//\\}\\${sample//\//\\}" >"$work/windows.jsonl"
  if [[ -x build/src/app/deravizirud-cli ]]; then
    build/src/app/deravizirud-cli dump "$top/$sample" >"$work/linux.jsonl"
    cmp -s "$work/windows.jsonl" "$work/linux.jsonl" ||
      { echo "test-windows: the Windows tool's dump of $sample differs from the Linux build's"; exit 1; }
  fi
  echo "test-windows: $sample: $(wc -l <"$work/windows.jsonl") records from the folder's deravizirud-cli.exe"
done

bash tests/windows/e2e_wine_window.sh "$folder" "$top/examples/SAMPLE-PC.norvane.xrwren.log" \
  "${WINDOWS_SCREENSHOT:-}"
echo "test-windows: passed"
