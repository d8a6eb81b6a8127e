#!/usr/bin/env bash
# Lints the manual page: groff with every warning enabled, and man with its
# warnings, must both format it without a word on standard error and without
# a failing exit status.
#
#   tests/man_page_test.sh [PAGE [VERSION]]
#
# PAGE defaults to doc/colvane.1; with VERSION the page's title line must
# name that version, as the usage text does.
#
# Exit status: 0 clean, 1 something was said or a formatter failed,
# 77 groff is not installed (skipped).
set -euo pipefail

script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo_dir=$(dirname "$script_dir")
page=${1:-$repo_dir/doc/colvane.1}
version=${2:-}

if ! command -v groff >/dev/null 2>&1; then
  echo "groff is not installed: manual page check skipped"
  exit 77
fi
if [[ ! -f $page ]]; then
  echo "no manual page at $page" >&2
  exit 1
fi

# The page is checked as an 80-column terminal in a UTF-8 locale shows it;
# where that locale is missing, the C locale stands in rather than have man
# complain about the locale instead of the page.
locale=C.UTF-8
if command -v locale >/dev/null 2>&1 &&
   ! locale -a 2>/dev/null | grep -qiE '^c\.utf-?8$'; then
  locale=C
fi
export LC_ALL=$locale MANWIDTH=80 MANPAGER=cat PAGER=cat

failed=0

if [[ -n $version ]] && ! grep -q "^\.TH .*\"Colvane $version\"" "$page"; then
  echo "the title line does not name Colvane $version:" >&2
  grep '^\.TH' "$page" >&2 || true
  failed=1
fi

# Runs a formatter with its output thrown away; anything on its standard
# error, or a non-zero exit status, fails the check.
check() {
  local name=$1
  shift
  local said status=0
  said=$("$@" 2>&1 >/dev/null) || status=$?
  if [[ $status -ne 0 || -n $said ]]; then
    echo "$name: exit status $status" >&2
    if [[ -n $said ]]; then
      printf '%s\n' "$said" >&2
    fi
    failed=1
  fi
}

check "groff -ww -z -man" groff -ww -z -man "$page"

if command -v man >/dev/null 2>&1; then
  check "man --warnings -l" man --warnings -l "$page"
else
  echo "man is not installed: only the groff check ran"
fi

if [[ $failed -ne 0 ]]; then
  echo "FAIL: $page" >&2
  exit 1
fi
echo "ok: $page"
