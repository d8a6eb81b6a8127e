#!/usr/bin/env bash
# Runs the shipped pre-commit hooks on a scratch repository, with Colvane
# installed into a fresh prefix: an unformatted file fails the check hook,
# the writing hook reindents every file it is given, each into itself, and
# the check then passes.
# Usage: pre_commit_test.sh CMAKE BUILD_DIR SOURCE_DIR
# Exit status 77 (skipped) when pre-commit or git is not installed.
set -euo pipefail
cmake_command=$1 build_dir=$2 source_dir=$3

for tool in pre-commit git; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed: pre-commit test skipped"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cmake_command" --install "$build_dir" --prefix "$work/prefix" >/dev/null
export PATH="$work/prefix/bin:$PATH" PRE_COMMIT_HOME="$work/cache"
git_quiet() { git -c user.email=test@example.invalid -c user.name=test -c init.defaultBranch=main "$@" >/dev/null; }

mkdir "$work/hooks" && cp "$source_dir/.pre-commit-hooks.yaml" "$work/hooks/"
(cd "$work/hooks" && git_quiet init && git_quiet add . && git_quiet commit -m hooks)
rev=$(git -C "$work/hooks" rev-parse HEAD)

mkdir "$work/project" && cd "$work/project"
git_quiet init
printf 'SUB One\r\nPRINT 1\r\n      END SUB\r\n' > A.BAS
# (Indented the way BASIC.CTL's first style indents, bodies one level in,
# though not by its step: the style is taken from the file.)
printf 'SUB Two\r\n  IF x THEN\r\n  PRINT 2\r\n  END IF\r\nEND SUB\r\n' > B.BAS
printf 'SUB One\r\n   PRINT 1\r\nEND SUB\r\n' > A.WANT
printf 'SUB Two\r\n   IF x THEN\r\n      PRINT 2\r\n   END IF\r\nEND SUB\r\n' > B.WANT
cat > .pre-commit-config.yaml <<YAML
repos:
- repo: $work/hooks
  rev: $rev
  hooks:
  - id: colvane-basic-check
  - id: colvane-basic
YAML
git_quiet add .

run_hook() { set +e; pre-commit run "$1" --all-files >"$work/out.txt" 2>&1; status=$?; set -e; }
fail() { echo "$1"; cat "$work/out.txt"; exit 1; }

run_hook colvane-basic-check
[ "$status" -ne 0 ] || fail "the check passed over unformatted files"
grep -q 'A.BAS would change' "$work/out.txt" || fail "the check did not name A.BAS"
cmp -s A.BAS A.WANT && fail "the check wrote a file"

run_hook colvane-basic
[ "$status" -ne 0 ] || fail "the writing hook did not say it changed files"
cmp A.BAS A.WANT || fail "A.BAS is not reindented"
cmp B.BAS B.WANT || fail "B.BAS is not reindented into itself"
[ -z "$(find . -name '.A!TEMP!!*')" ] || fail "a temporary file was left"

run_hook colvane-basic-check
[ "$status" -eq 0 ] || fail "the check fails over files the writing hook made"
echo "pre-commit hooks ran as shown"
