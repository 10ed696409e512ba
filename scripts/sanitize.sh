#!/usr/bin/env bash
# Runs the whole suite under AddressSanitizer + UndefinedBehaviorSanitizer, then the
# engine and reader-thread suites under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
BUILD_DIR=build-asan scripts/build.sh -DDERAVIZIRUD_SANITIZE=address,undefined
(cd build-asan && ctest --output-on-failure -j 2 --timeout 1800)
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp
BUILD_DIR=build-tsan scripts/build.sh -DDERAVIZIRUD_SANITIZE=thread -DDERAVIZIRUD_BUILD_GUI=OFF
(cd build-tsan && ctest --output-on-failure -j 2 --timeout 1800 -R 'tst_engine|tst_replication|tst_applog|tst_cli')
