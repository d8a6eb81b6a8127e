#!/usr/bin/env bash
# The power-cut test (tests/faults/power_cut.sh): in-place runs on loop-device
# ext4 and XFS images, each shut down with its cached data dropped, then
# checked. Needs root and loop devices; skips itself where they are missing.
set -euo pipefail
cd "$(dirname "$0")/../.."

if [ "$(id -u)" -eq 0 ] && ! command -v xfs_io >/dev/null; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq xfsprogs </dev/null ||
    echo "power cut: xfsprogs did not install"
fi
if [ ! -x build/colvane ]; then
  cmake -S . -B build -DCOLVANE_WERROR=ON >/dev/null && cmake --build build -j"$(nproc)" --target colvane
fi
tests/faults/power_cut.sh build/colvane 20
