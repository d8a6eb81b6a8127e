#!/usr/bin/env bash
# Every source file under src/ and tests/ is named in CMakeLists.txt: the
# lists there are written out by hand, and a file left out of them is never
# built, a test left out never run.
# Usage: sources_listed.sh SOURCE_DIR
set -euo pipefail
cd "$1"
missing=0
while IFS= read -r file; do
  if ! grep -qF "$file" CMakeLists.txt; then
    echo "not in CMakeLists.txt: $file"
    missing=1
  fi
done < <(find src tests -name '*.cc' | sort)
exit "$missing"
