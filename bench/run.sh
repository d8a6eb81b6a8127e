#!/usr/bin/env bash
# The throughput benchmark, from a clean clone: builds Colvane (Release) and
# the input generator, writes the inputs under bench/data/, checks Colvane's
# outputs against bench/expected.sha256, times it side by side with dd and
# sed, and writes bench/RESULTS.md.
#
#   bash bench/run.sh            the whole run (a few minutes)
#   bash bench/run.sh --check    only the output check
#   bash bench/run.sh --record   record the sums of the current outputs
#
# COLVANE_BENCH_BUILD names the build directory (default build-bench).
set -euo pipefail
cd "$(dirname "$0")/.."

mode=()
case "${1:-}" in
  --check) mode=(--check-only) ;;
  --record) mode=(--record) ;;
  "") ;;
  *) echo "usage: bash bench/run.sh [--check|--record]" >&2; exit 2 ;;
esac

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v python3 >/dev/null || need+=(python3)
command -v script >/dev/null || need+=(bsdutils)
if [ ${#need[@]} -gt 0 ]; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi

build=${COLVANE_BENCH_BUILD:-build-bench}
if [ ! -f "$build/CMakeCache.txt" ]; then
  # The benchmark needs only the binary; tests stay off unless the directory
  # was set up with them already.
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCOLVANE_TESTS=OFF >/dev/null
fi
if ! grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build/CMakeCache.txt"; then
  echo "bench: $build is not a Release build" >&2
  exit 1
fi
cmake --build "$build" -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))" --target colvane >/dev/null

mkdir -p "$build/bench"
for tool in gen_inputs timed; do
  if [ ! -x "$build/bench/$tool" ] || [ "bench/$tool.cc" -nt "$build/bench/$tool" ]; then
    g++ -std=c++20 -O2 -Wall -Wextra -Wpedantic -Wconversion -Wshadow -Wsign-conversion "bench/$tool.cc" -o "$build/bench/$tool"
  fi
done

# The inputs are made afresh on every run: what is timed is always exactly
# what the recorded sums were taken on.
rm -rf bench/data
mkdir -p bench/data
"$build/bench/gen_inputs" bench/data

python3 bench/bench.py --colvane "$build/colvane" --timed "$build/bench/timed" --data bench/data \
  "${mode[@]}"
