#!/usr/bin/env bash
# Mutation testing of one source file against the unit tests: single-operator
# mutants (tests/mutation/mutants.py) in a seeded order, each built in a copy
# of the tree and run against the unit tests with a time limit, until COUNT
# of them have compiled. The tests are built with the sanitizers, as CI runs
# them too, so that a mutant that reads or writes out of bounds is caught. A mutant is killed when the tests fail or run out of
# time; the survivors are listed for a reader to judge, since some cannot be
# told from the original by any test (a tuning constant, a redundant check).
#
#   bash tests/mutation/run.sh [FILE] [COUNT] [SEED]
#
# Defaults: src/control/keyword_index.cc, 50, 2026. Takes several minutes;
# not part of CI.
set -euo pipefail
cd "$(dirname "$0")/../.."

file=${1:-src/control/keyword_index.cc}
count=${2:-50}
seed=${3:-2026}
limit=${MUTATION_TIMEOUT:-60}

work=$(mktemp -d /tmp/colvane-mutation-XXXXXX)
trap 'rm -rf "$work"' EXIT
# The working tree as it is (without its builds), so that nothing here is
# ever touched.
mkdir "$work/tree"
tar --exclude=./.git --exclude='./build*' --exclude=./bench/data -cf - . | tar -xf - -C "$work/tree"
python3 tests/mutation/mutants.py "$file" "$seed" "$work/mutants"

build() { cmake --build "$work/build" -j8 --target unit_tests >/dev/null 2>&1; }
cmake -S "$work/tree" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCOLVANE_SANITIZE=ON \
  >/dev/null
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1
build || { echo "mutation: the unmutated tree does not build" >&2; exit 1; }
timeout "$limit" "$work/build/unit_tests" >/dev/null 2>&1 ||
  { echo "mutation: the unit tests fail without a mutant" >&2; exit 1; }

tested=0 killed=0 uncompiled=0
while IFS= read -r line && [ "$tested" -lt "$count" ]; do
  number=${line%% *}
  cp "$work/mutants/$number.cc" "$work/tree/$file"
  if ! build; then
    uncompiled=$((uncompiled + 1))
    continue
  fi
  tested=$((tested + 1))
  status=0
  timeout "$limit" "$work/build/unit_tests" >/dev/null 2>&1 || status=$?
  if [ "$status" -eq 124 ]; then
    verdict="killed (time)"
  elif [ "$status" -ne 0 ]; then
    verdict=killed
  else
    verdict=SURVIVED
  fi
  [ "$verdict" = SURVIVED ] || killed=$((killed + 1))
  echo "$verdict  $line"
done <"$work/mutants/list.txt"
cp "$file" "$work/tree/$file"

echo "mutation: $killed of $tested killed ($((100 * killed / (tested > 0 ? tested : 1))) %)," \
  "$uncompiled more did not compile; $file, seed $seed"
