#!/usr/bin/env bash
# The whole test suite (unit and black-box) built with AddressSanitizer and
# UndefinedBehaviorSanitizer; the first report stops the test that met it.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCOLVANE_SANITIZE=ON -DCOLVANE_WERROR=ON >/dev/null
cmake --build build-asan -j"$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan --output-on-failure -j"$(nproc)"
