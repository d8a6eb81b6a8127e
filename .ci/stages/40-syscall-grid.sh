#!/usr/bin/env bash
# The system-call fault grid (tests/faults/syscall_grid.sh) over the built
# binary: a failure or a kill at every call number of a clean run; then each
# output write of the line pipeline failing in turn (writer_faults.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."

if ! command -v strace >/dev/null; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq strace </dev/null
fi
if [ ! -x build/colvane ]; then
  cmake -S . -B build -DCOLVANE_WERROR=ON >/dev/null && cmake --build build -j"$(nproc)" --target colvane
fi
# The cases wait on strace and the file system as much as on a core.
tests/faults/syscall_grid.sh build/colvane "$(($(nproc) * 2))"
tests/faults/writer_faults.sh build/colvane "$(($(nproc) * 2))"
