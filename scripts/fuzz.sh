#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang and libFuzzer (AddressSanitizer and
# UndefinedBehaviorSanitizer; the libraries instrumented too) into build-fuzz/ (or $BUILD_DIR)
# and runs each for SECONDS (default 30), two at a time on two cores, starting from its seed
# corpus tests/fuzz/corpus/TARGET/.
#   scripts/fuzz.sh [SECONDS [TARGET...]]
# Inputs that reach new code are kept in build-fuzz/corpus/TARGET/ for the next run; an input
# that breaks a target is saved as build-fuzz/crashes/TARGET-crash-* (reproduce it by giving
# the file to build-fuzz/tests/fuzz/TARGET), its log shown, and the script fails.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
build_dir=${BUILD_DIR:-build-fuzz}
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(fuzz_applog_record fuzz_repl_parser fuzz_memory_report fuzz_url fuzz_ini fuzz_xlsx_text)
fi

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# -O1 and assertions on: the usual trade between speed and finding faults when fuzzing.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_CXX_COMPILER="${FUZZ_CXX:-clang++}" "${launcher[@]}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DDERAVIZIRUD_SANITIZE=fuzzer-no-link,address,undefined -DDERAVIZIRUD_FUZZ=ON \
  -DDERAVIZIRUD_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export QT_QPA_PLATFORM=offscreen
logs=$build_dir/fuzz-logs
mkdir -p "$logs" "$build_dir/crashes"

run() {
  local target=$1
  mkdir -p "$build_dir/corpus/$target"
  if "$build_dir/tests/fuzz/$target" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="$build_dir/crashes/$target-" \
      "$build_dir/corpus/$target" "tests/fuzz/corpus/$target" >"$logs/$target.log" 2>&1; then
    echo ok >"$logs/$target.status"
  else
    echo failed >"$logs/$target.status"
  fi
}

for target in "${targets[@]}"; do
  rm -f "$logs/$target.status"
  while (($(jobs -rp | wc -l) >= $(nproc))); do
    wait -n || true
  done
  run "$target" &
done
wait

failed=0
for target in "${targets[@]}"; do
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$target.log" | tail -1)
  corpus=$(find "$build_dir/corpus/$target" -type f | wc -l)
  if [[ $(cat "$logs/$target.status" 2>/dev/null) == ok ]]; then
    echo "fuzz: $target: ${runs:-?} runs in ${seconds} s, corpus of $corpus inputs, nothing found"
  else
    failed=1
    echo "fuzz: $target FAILED; the end of its log ($logs/$target.log):" >&2
    tail -n 60 "$logs/$target.log" >&2
  fi
done
exit $failed
