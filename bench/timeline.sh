#!/usr/bin/env bash
# The timeline strip of a 1 GiB application log: its build next to the full load of the same
# log in the same run, and the UI-thread time of growth batches.
#   bench/timeline.sh [FILE]    (default: bench/data/app-1G.log, made once)
set -euo pipefail
top=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
file=${1:-$top/bench/data/app-1G.log}
tool="$top/../shared/tools/make-sample-logs"
if [[ ! -f "$file" ]]; then
  mkdir -p "$(dirname "$file")"
  python3 "$tool" app 1G "$file"
fi
[[ -x "$top/build/bench/bench_timeline" ]] || BUILD_DIR="$top/build" "$top/scripts/build.sh"

cat "$file" > /dev/null # read from the page cache, as a second opening would
echo "file                    $(du -h --apparent-size "$file" | cut -f1) $file"
QT_QPA_PLATFORM=offscreen "$top/build/bench/bench_timeline" "$file"
