#!/usr/bin/env bash
# The output writes of the line pipeline made to fail, one at a time: copy
# mode with -j 4 over an input of many blocks, under strace, with every write
# to the output (write, or writev for the pipeline's gathered pieces) failing
# in turn with each error of the system-call grid, and the same failures of
# the line loop (-j 1) as the reference.
#
# What must hold for each failed write of the pipeline:
#   - exit status 1, the failure stop as the last row of standard output,
#     with the text the line loop gives for that error at that place, and the
#     same line on standard error;
#   - the output holds the bytes of the writes before the failed one and
#     nothing after: the line loop's output up to there, byte for byte.
#
# The line loop holds its last MiB of output until the file is closed, so a
# failure there is a failure to close (another address); the pipeline writes
# as it goes. Failures of the pipeline's writes past the line loop's last
# write in the run are counted and shown, not failed on, until the two agree.
#
# Usage: writer_faults.sh BINARY [JOBS]. Prints one line per failed case and
# a count; exits 1 when any case failed. Needs strace.
set -euo pipefail

binary=$(realpath "$1")
jobs=${2:-$(nproc)}
command -v strace >/dev/null || { echo "writer faults: strace is missing" >&2; exit 1; }

work=$(mktemp -d /tmp/colvane-writer-XXXXXX)
trap 'rm -rf "$work"' EXIT
errors=(ENOSPC EIO EPERM EROFS EFBIG)

# Some 1.8 MB: a dozen blocks of the pipeline, two writes of the line loop.
mkdir -p "$work/template"
printf '%s\r\n' '<INDENT>' 'FOR' 'IF' '<OUTDENT>' 'NEXT' 'END IF' '<TABS>' '2' >"$work/template/S.CTL"
block=$(printf '%s\r\n' 'FOR I = 1 TO 3' 'IF I > 1 THEN' 'PRINT I' 'END IF' 'NEXT' 'NEXT')
for ((i = 0; i < 30000; i++)); do printf '%s\r\n' "$block"; done >"$work/template/IN.BAS"

# One run in a fresh copy of the template: $1 the case's directory, $2 the
# workers, then strace's injection options (none for a clean run). The
# output exists beforehand, so that strace follows the writes to its path.
run_one() {
  local dir=$1 workers=$2
  shift 2
  mkdir -p "$dir"
  cp "$work/template/S.CTL" "$dir/"
  cp "$work/template/IN.BAS" "$dir/"
  : >"$dir/OUT.BAS"
  set +e
  (cd "$dir" && strace -f -qq -o "$dir/trace" -P OUT.BAS -e trace=write,writev "$@" \
     "$binary" -j "$workers" S.CTL IN.BAS OUT.BAS </dev/null >"$dir/stdout" 2>"$dir/stderr.all")
  echo $? >"$dir/status"
  set -e
  grep -v '^strace: ' "$dir/stderr.all" >"$dir/stderr" || true
}

# The sizes of the writes to the output in a trace, one a line.
write_sizes() { sed -n 's/.*writev\?([0-9]*, .*) = \([0-9]*\)$/\1/p' "$1"; }

# The calls of those writes, one a line: write or writev.
write_calls() { sed -n 's/^[0-9]* *\(writev\?\)(.* = [0-9]*$/\1/p' "$1"; }

# The injection of `err` into output write number $3 of the calls listed in
# file $1: strace counts each call apart, so the write's number among the
# calls of its own kind.
inject_at() {
  local calls=$1 err=$2 n=$3 call
  call=$(sed -n "${n}p" "$calls")
  echo "inject=$call:error=$err:when=$(head -n "$n" "$calls" | grep -cx "$call")"
}

# The sum of the first $1 lines of file $2.
sum_of_first() { head -n "$1" "$2" | awk '{ s += $1 } END { print s + 0 }'; }

for workers in 1 4; do
  run_one "$work/clean.$workers" "$workers"
  [ "$(cat "$work/clean.$workers/status")" = 0 ] || { echo "writer faults: clean -j $workers failed" >&2; exit 1; }
  write_sizes "$work/clean.$workers/trace" >"$work/sizes.$workers"
  write_calls "$work/clean.$workers/trace" >"$work/calls.$workers"
  [ "$(wc -l <"$work/calls.$workers")" = "$(wc -l <"$work/sizes.$workers")" ] ||
    { echo "writer faults: the trace of -j $workers does not read" >&2; exit 1; }
done
cmp -s "$work/clean.1/OUT.BAS" "$work/clean.4/OUT.BAS" || { echo "writer faults: -j 1 and -j 4 differ" >&2; exit 1; }
loop_writes=$(wc -l <"$work/sizes.1")
pipeline_writes=$(wc -l <"$work/sizes.4")
[ "$loop_writes" -ge 2 ] && [ "$pipeline_writes" -ge 8 ] ||
  { echo "writer faults: $loop_writes and $pipeline_writes writes, too few" >&2; exit 1; }
# Where the line loop's last write, the one at close, starts.
loop_last=$(sum_of_first $((loop_writes - 1)) "$work/sizes.1")

# The line loop's failure stop and note for each error, in the middle of the
# run and at the close.
for err in "${errors[@]}"; do
  for at in 1 "$loop_writes"; do
    dir=$work/loop.$err.$at
    run_one "$dir" 1 --seccomp-bpf -e "$(inject_at "$work/calls.1" "$err" "$at")"
    [ "$(cat "$dir/status")" = 1 ] || { echo "writer faults: -j 1 with $err at $at did not stop" >&2; exit 1; }
  done
done

judge() {  # error, write number
  local err=$1 n=$2 dir=$work/case.$1.$2
  run_one "$dir" 4 --seccomp-bpf -e "$(inject_at "$work/calls.4" "$err" "$n")"
  # How the pipeline gathers its output into writes depends on which blocks
  # are ready when: what came before the failed write is read from this
  # run's own trace, and a run that made fewer writes is no case.
  if [ "$(cat "$dir/status")" = 0 ] && ! grep -q ') = -1 ' "$dir/trace"; then
    echo "fewer writes | $err write $n"
    rm -rf "$dir"
    return
  fi
  local before
  before=$(write_sizes "$dir/trace" | awk '{ s += $1 } END { print s + 0 }')
  local reference=$work/loop.$err.1 note=""
  if [ "$before" -ge "$loop_last" ]; then
    reference=$work/loop.$err.$loop_writes
    note="past-the-loop's-last-write"
  fi
  local status size
  status=$(cat "$dir/status")
  size=$(stat -c %s "$dir/OUT.BAS")
  if [ "$status" != 1 ]; then
    echo "FAIL exit $status | $err write $n"
  elif [ "$size" != "$before" ]; then
    echo "FAIL the output holds $size bytes, not the $before written before | $err write $n"
  elif ! cmp -s -n "$size" "$dir/OUT.BAS" "$work/clean.1/OUT.BAS"; then
    echo "FAIL the output is not the line loop's up to the failure | $err write $n"
  elif ! cmp -s "$dir/stderr" "$reference/stderr"; then
    echo "FAIL standard error says $(tr '\n' ' ' <"$dir/stderr") | $err write $n"
  elif [ "$(tail -n 1 "$dir/stdout")" != "$(tail -n 1 "$reference/stdout")" ]; then
    local stop loop_stop
    stop=$(tail -n 1 "$dir/stdout")
    loop_stop=$(tail -n 1 "$reference/stdout")
    if [ -n "$note" ] && [ "${stop% at address *}" = "${loop_stop% at address *}" ]; then
      echo "differs $note: $stop | $err write $n"
    else
      echo "FAIL the stop says $stop where -j 1 says $loop_stop | $err write $n"
    fi
  else
    echo "ok | $err write $n"
  fi
  rm -rf "$dir"
}
export work binary loop_last loop_writes
export -f run_one judge write_sizes sum_of_first inject_at

for err in "${errors[@]}"; do
  for ((n = 1; n <= pipeline_writes; n++)); do echo "$err $n"; done
done | xargs -P "$jobs" -L 1 bash -c 'judge "$@"' _ >"$work/results"

fewer=$(grep -c '^fewer' "$work/results" || true)
total=$(($(wc -l <"$work/results") - fewer))
failed=$(grep -c '^FAIL' "$work/results" || true)
differs=$(grep -c '^differs' "$work/results" || true)
grep '^FAIL' "$work/results" | sort | head -n 30 || true
echo "writer faults: $pipeline_writes writes of -j 4 against $loop_writes of -j 1, each failing with ${errors[*]}"
if [ "$differs" -gt 0 ]; then
  echo "writer faults: $differs failures past the line loop's last write stop as a write, not a close:"
  grep '^differs' "$work/results" | sort | head -n 3
fi
if [ "$fewer" -gt 0 ]; then
  echo "writer faults: $fewer cases past the writes that their run happened to make"
fi
echo "writer faults: $((total - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
