#!/usr/bin/env bash
# The fuzz targets, built with clang's libFuzzer: the committed corpora are
# replayed by ctest, then each target runs for a bounded time from them (new
# inputs go to a scratch folder, not into the clone). FUZZ_SECONDS sets the
# time per target.
set -euo pipefail
cd "$(dirname "$0")/../.."

need=()
command -v clang++ >/dev/null || need+=(clang)
compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a" >/dev/null ||
  need+=(libclang-rt-dev)
if [ ${#need[@]} -gt 0 ]; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" </dev/null
fi

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCOLVANE_FUZZ=ON -DCOLVANE_TESTS=OFF -DCOLVANE_WERROR=ON >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_control_loader fuzz_line_reader fuzz_line_engine fuzz_line_blocks
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-fuzz --output-on-failure

seconds=${FUZZ_SECONDS:-45}
scratch=$(mktemp -d /tmp/colvane-fuzz-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
fuzz_one() {
  local target=$1 scratch=$2 seconds=$3
  mkdir -p "$scratch/$target"
  if build-fuzz/fuzz/fuzz_"$target" -max_total_time="$seconds" -timeout=25 -print_final_stats=1 \
       -artifact_prefix="$scratch/$target-" "$scratch/$target" "fuzz/corpus/$target" \
       >"$scratch/$target.log" 2>&1; then
    echo "fuzz $target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$scratch/$target.log" |
                           grep -o '[0-9]*$') executions in ${seconds} s, no failure"
  else
    echo "fuzz $target: FAILED"
    tail -n 60 "$scratch/$target.log"
    for artifact in "$scratch/$target"-*; do
      [ -e "$artifact" ] && { echo "input ($artifact):"; od -c "$artifact" | head -n 40; }
    done
    return 1
  fi
}
export -f fuzz_one
# One target per core at a time.
printf '%s\n' control_loader line_reader line_engine line_blocks |
  xargs -P "$(nproc)" -I{} bash -c 'fuzz_one "$@"' _ {} "$scratch" "$seconds"
