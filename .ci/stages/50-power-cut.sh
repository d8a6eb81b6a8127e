#!/usr/bin/env bash
# The power-cut test (tests/faults/power_cut.sh): in-place runs on loop-device
# ext4 and XFS images, each shut down with its cached data dropped, then
# checked. Needs root and loop devices; skips itself where they are missing.
set -euo pipefail
cd "$(dirname "$0")/../.."

need=()
command -v xfs_io >/dev/null || need+=(xfsprogs)
command -v mkfs.ext4 >/dev/null || need+=(e2fsprogs)
command -v losetup >/dev/null || need+=(mount)
if [ "$(id -u)" -eq 0 ] && [ ${#need[@]} -gt 0 ]; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" </dev/null ||
    echo "power cut: ${need[*]} did not install"
fi
if [ ! -x build/colvane ]; then
  cmake -S . -B build -DCOLVANE_WERROR=ON >/dev/null && cmake --build build -j"$(nproc)" --target colvane
fi
tests/faults/power_cut.sh build/colvane 20
