#!/usr/bin/env bash
# Runs the whole suite under AddressSanitizer + UndefinedBehaviorSanitizer, then every suite
# with threads of its own (readers, record builders, grid, find and timeline workers) under
# ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
BUILD_DIR=build-asan scripts/build.sh -DDERAVIZIRUD_SANITIZE=address,undefined
(cd build-asan && ctest --output-on-failure -j 2 --timeout 1800)
# Qt is not built with the thread sanitizer: what its own code does under its own (futex)
# locks is left unchecked (ignore_noninstrumented_modules), every access of ours is checked,
# and our hand-overs through Qt's event queue and thread pool are marked (XrHandOver.h).
# No suppressions.
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1
BUILD_DIR=build-tsan scripts/build.sh -DDERAVIZIRUD_SANITIZE=thread -DDERAVIZIRUD_BUILD_GUI=OFF
(cd build-tsan && ctest --output-on-failure -j 2 --timeout 1800 -R 'tst_engine|tst_replication|tst_applog|tst_cli|tst_grid|tst_find|tst_timeline')
