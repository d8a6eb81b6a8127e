#!/usr/bin/env bash
# The line pipeline's tests under ThreadSanitizer: its unit tests (the
# threads with blocks of a few bytes) and the black-box runs that compare it
# with the line loop, and the terminal runs, whose rows a thread of their own writes;
# and the syncs of an in-place batch, which wait side by side on threads.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCOLVANE_TSAN=ON -DCOLVANE_WERROR=ON >/dev/null
cmake --build build-tsan -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))" --target unit_tests blackbox_tests colvane
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
build-tsan/unit_tests --gtest_filter='Pipeline*:LineBlocks*:TempFile*'
build-tsan/blackbox_tests --gtest_filter='Pipeline*:Terminal*:Batches*'
