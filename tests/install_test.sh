#!/usr/bin/env bash
# Installs into a fresh prefix and runs the installed binary on an installed
# control file, from a directory outside the source and build trees.
# Usage: install_test.sh CMAKE BUILD_DIR SOURCE_DIR
set -euo pipefail
cmake_command=$1 build_dir=$2 source_dir=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

"$cmake_command" --install "$build_dir" --prefix "$prefix" >/dev/null

for file in bin/colvane share/man/man1/colvane.1 \
    share/colvane/BASIC.CTL share/colvane/XBASE.CTL share/colvane/PASCAL.CTL; do
  [ -f "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
[ -x "$prefix/bin/colvane" ] || { echo "bin/colvane is not executable"; exit 1; }

mkdir "$work/run"
cp "$source_dir/examples/GRADES.BAS" "$work/run/"
cd "$work/run"
"$prefix/bin/colvane" "$prefix/share/colvane/BASIC.CTL" GRADES.BAS GRADES.OUT >console.txt
cmp GRADES.OUT "$source_dir/examples/GRADES.OUT"
grep -q '^Processing GRADES.BAS  Line  42$' console.txt || { cat console.txt; exit 1; }

# An installed control file by its bare name, in any case, from a directory
# that has none; a name found nowhere says where it was looked for.
"$prefix/bin/colvane" basic.ctl GRADES.BAS BYNAME.OUT >/dev/null
cmp BYNAME.OUT "$source_dir/examples/GRADES.OUT"
set +e
"$prefix/bin/colvane" NOSUCH.CTL GRADES.BAS X.OUT >stdout.txt 2>stderr.txt
status=$?
set -e
[ "$status" -eq 1 ] || { echo "exit $status for a missing control file"; exit 1; }
[ "$(cat stdout.txt)" = "NOSUCH.CTL Indent File not found..." ] || { cat stdout.txt; exit 1; }
grep -qF "$prefix/share/colvane" stderr.txt || { cat stderr.txt; exit 1; }

# The installed page names the prefix it was installed under.
grep -qF "$prefix/share/colvane" "$prefix/share/man/man1/colvane.1" ||
  { echo "the installed manual page does not name $prefix/share/colvane"; exit 1; }
if grep -qF /usr/local/share/colvane "$prefix/share/man/man1/colvane.1"; then
  echo "the installed manual page still names /usr/local/share/colvane"; exit 1
fi

# man finds the installed page by its section.
if command -v man >/dev/null; then
  MANPATH=$prefix/share/man man -w colvane | grep -qx "$prefix/share/man/man1/colvane.1"
fi
echo "installed and ran from $prefix"
