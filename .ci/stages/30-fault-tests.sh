#!/usr/bin/env bash
# The black-box fault tests on their own: as the user CI runs as (as root the
# tests mount a small tmpfs and drop to an ordinary user where they need one),
# then, when that is root, once more with the whole test process as an
# ordinary user, so that the tests that need root show that they skip cleanly.
set -euo pipefail
cd "$(dirname "$0")/../.."

if [ ! -x build/blackbox_tests ] || [ ! -x build/colvane ]; then
  cmake -S . -B build -DCOLVANE_WERROR=ON >/dev/null && cmake --build build -j"$(nproc)"
fi
build/blackbox_tests --gtest_filter='Fault*' --gtest_brief=1

if [ "$(id -u)" -eq 0 ]; then
  as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
  if command -v setpriv >/dev/null && "${as_nobody[@]}" test -x build/blackbox_tests &&
     "${as_nobody[@]}" test -x build/colvane; then
    echo "== the fault tests as an ordinary user"
    (cd /tmp && "${as_nobody[@]}" "$OLDPWD/build/blackbox_tests" --gtest_filter='Fault*' --gtest_brief=1)
  else
    echo "fault tests: an ordinary user cannot reach the build here; run as root only"
  fi
fi
