#!/usr/bin/env bash
# The system-call fault grid: runs of the built binary under strace, with one
# system call made to fail (inject=CALL:error=ERR:when=N) or the run killed
# at one system call (inject=CALL:signal=KILL:when=N), for every call number
# that a clean run reaches, and a check of what each run left behind.
#
# The temporary file of an in-place run must be opened once for each input,
# created afresh and exclusively without following a link.
#
# Runs: in place over three files; copy mode; copy mode with an output, and
# with an error file, that is the input under another name (refused); copy
# mode into the temporary name with the input on another file system (where
# /dev/shm is one).
#
# What must hold:
#   - every input holds, byte for byte, its old or its new text (copy mode:
#     its old text), is never missing, and no other file stands beside it
#     (after a kill, hidden temporary files of a batch may, until the next
#     run removes them);
#   - a run that exits 0 did all of its work: every input new, the output and
#     the error file complete, no temporary file left;
#   - a failed call ends the run with exit status 1 and the failure stop, or
#     with the existence test's answer ("... is not found...") where the
#     failed call was that test, or without the stop's text where the failed
#     call was the console write of that text;
#   - a directory search that cannot read its directory stops the run like
#     any other failed call;
#   - a run whose start the dynamic loader refused (status 127) touched
#     nothing;
#   - a killed run is followed by a clean run, which must finish the work.
#
# Usage: syscall_grid.sh BINARY [JOBS]. Prints one line per failed case and a
# count of the cases by outcome; exits 1 when any case failed. Needs strace.
# GRID_RESULTS=FILE keeps the verdict of every case.
set -euo pipefail

binary=$(realpath "$1")
jobs=${2:-$(nproc)}
command -v strace >/dev/null || { echo "syscall grid: strace is missing" >&2; exit 1; }

work=$(mktemp -d /tmp/colvane-grid-XXXXXX)
shm_work=""
cleanup() {
  rm -rf "$work"
  if [ -n "$shm_work" ]; then rm -rf "$shm_work"; fi
}
trap cleanup EXIT

# The errors of the grid, and the calls that fail with each of them: those
# the binary makes, as a clean run under strace lists them.
errors=(ENOSPC EIO EPERM EROFS EFBIG)
fault_calls=(openat read write fsync close fchmod fchown rename renameat renameat2 unlink unlinkat
             flock getdents64 newfstatat faccessat2 fcntl readlink getcwd fadvise64 ioctl
             pread64 ftruncate flistxattr fgetxattr fsetxattr)

crlf() { printf '%s\r\n' "$@"; }

# The entries of a folder, hidden ones too, one a line (none has a blank).
names_in() {
  local entry
  for entry in "$1"/* "$1"/.[!.]*; do
    if [ -e "$entry" ] || [ -L "$entry" ]; then echo "${entry##*/}"; fi
  done
}

# --- The scenarios: the files before the run, and what a clean run leaves.
# Each template holds run/ (the current directory of the run) and args (the
# command words, one a line).
make_scenarios() {
  local t
  # In place over three files: one that changes and raises a diagnostic, one
  # already indented (left untouched, an LF file), one that changes and has
  # text after a Ctrl-Z (kept); with the error file.
  t=$work/template.in_place
  mkdir -p "$t/run"
  crlf '<INDENT>' 'FOR' 'IF' '<OUTDENT>' 'NEXT' 'END IF' '<TABS>' '2' '<ERRFILE>' >"$t/run/S.CTL"
  crlf 'FOR I = 1 TO 3' 'IF I > 1 THEN' 'PRINT I' 'END IF' 'NEXT' 'NEXT' >"$t/run/A.BAS"
  printf '%s\n' 'FOR J = 1 TO 2' '  PRINT J' 'NEXT' >"$t/run/B.BAS"
  crlf '    WHILE' 'FOR K = 1 TO 2' '        PRINT K' 'NEXT' >"$t/run/C.BAS"
  printf '\032  kept\r\n' >>"$t/run/C.BAS"
  printf '%s\n' S.CTL '*.BAS' >"$t/args"
  printf '%s\n' A.BAS B.BAS C.BAS >"$t/inputs"

  # Copy mode: the input stays as it is, whatever happens.
  t=$work/template.copy
  mkdir -p "$t/run"
  cp "$work/template.in_place/run/S.CTL" "$t/run/S.CTL"
  cp "$work/template.in_place/run/A.BAS" "$t/run/IN.BAS"
  printf '%s\n' S.CTL IN.BAS OUT.BAS >"$t/args"
  : >"$t/inputs"
  echo IN.BAS >"$t/keep"

  # Copy mode with an output, or an error file, that is the input under
  # another name: refused before anything is created, whatever fails.
  t=$work/template.same_output
  mkdir -p "$t/run"
  cp "$work/template.copy/run/S.CTL" "$work/template.copy/run/IN.BAS" "$t/run/"
  printf '%s\n' S.CTL IN.BAS ./in.bas >"$t/args"
  : >"$t/inputs"
  echo IN.BAS >"$t/keep"
  : >"$t/stops"
  t=$work/template.same_error_file
  mkdir -p "$t/run"
  cp "$work/template.copy/run/S.CTL" "$t/run/"
  cp "$work/template.copy/run/IN.BAS" "$t/run/IN.ERR"
  printf '%s\n' S.CTL IN.ERR OUT.BAS >"$t/args"
  : >"$t/inputs"
  echo IN.ERR >"$t/keep"
  : >"$t/stops"

  # Copy mode into the temporary name, with the input on another file system
  # than the current directory: the replacement goes through a copy beside
  # the input. Only where /dev/shm is a file system of its own.
  if [ -d /dev/shm ] && [ -w /dev/shm ] &&
     [ "$(stat -c %d /dev/shm)" != "$(stat -c %d "$work")" ]; then
    shm_work=$(mktemp -d /dev/shm/colvane-grid-XXXXXX)
    t=$work/template.across
    mkdir -p "$t/run"
    cp "$work/template.in_place/run/S.CTL" "$t/run/S.CTL"
    cp "$work/template.in_place/run/A.BAS" "$t/IN.BAS"
    echo S.CTL >"$t/args"
    echo "@ELSEWHERE@/IN.BAS" >>"$t/args"
    echo A!TEMP!!.TMP >>"$t/args"
    echo "@ELSEWHERE@/IN.BAS" >"$t/inputs"
  fi
}

# Lays out a fresh copy of scenario $1 in $2 (and its share of /dev/shm).
lay_out() {
  local scenario=$1 dir=$2
  mkdir -p "$dir"
  cp -a "$work/template.$scenario/run" "$dir/run"
  if [ "$scenario" = across ]; then
    local elsewhere
    elsewhere=$(mktemp -d "$shm_work/case.XXXXXX")
    cp -a "$work/template.across/IN.BAS" "$elsewhere/IN.BAS"
    echo "$elsewhere" >"$dir/elsewhere"
  fi
}

elsewhere_of() { if [ -f "$1/elsewhere" ]; then cat "$1/elsewhere"; fi; }

# The command words of scenario $1 for the case in $2.
args_of() {
  local elsewhere
  elsewhere=$(elsewhere_of "$2")
  sed "s|@ELSEWHERE@|$elsewhere|" "$work/template.$1/args"
}

run_binary() {  # dir, then strace options (may be none)
  local dir=$1
  shift
  local -a args
  mapfile -t args < <(args_of "$scenario" "$dir")
  (cd "$dir/run" && "$@" "$binary" "${args[@]}" </dev/null >"$dir/stdout" 2>"$dir/stderr")
}

# A clean run of each scenario gives the new texts and the call counts.
record_references() {
  local scenario dir
  for scenario in "${scenarios[@]}"; do
    dir=$work/reference.$scenario
    lay_out "$scenario" "$dir"
    local expected=0
    [ -e "$work/template.$scenario/stops" ] && expected=1
    set +e
    run_binary "$dir"
    local rc=$?
    set -e
    [ "$rc" -eq "$expected" ] || { echo "clean run of $scenario: exit $rc" >&2; cat "$dir/stdout" >&2; exit 1; }
    # The texts a finished run leaves: inputs, output and error file.
    mkdir -p "$work/template.$scenario/new"
    local name
    for name in $(names_in "$dir/run"); do cp -a "$dir/run/$name" "$work/template.$scenario/new/"; done
    if [ "$scenario" = across ]; then
      cp "$(elsewhere_of "$dir")/IN.BAS" "$work/template.$scenario/new/ELSEWHERE.IN.BAS"
    fi
    # The calls a clean run makes, by name, with their counts.
    lay_out "$scenario" "$dir.traced"
    run_binary "$dir.traced" strace -f -qq -o "$dir.trace" || true
    awk '{ sub(/^[0-9]+ +/, ""); if (match($0, /^[a-z0-9_]+\(/)) print substr($0, 1, RLENGTH - 1) }' \
      "$dir.trace" | sort | uniq -c | awk '{ print $2, $1 }' >"$work/calls.$scenario"
    # The temporary file is opened once for each input, made afresh then, and
    # never again by its name.
    if [ "$scenario" = in_place ]; then
      local opened made
      opened=$(grep -c 'openat(.*"A!TEMP!!.TMP"' "$dir.trace" || true)
      made=$(grep 'openat(.*"A!TEMP!!.TMP"' "$dir.trace" | grep 'O_CREAT|O_EXCL' | grep -c 'O_NOFOLLOW' || true)
      if [ "$opened" -ne "$(wc -l <"$work/template.in_place/inputs")" ] || [ "$made" -ne "$opened" ]; then
        echo "clean run of in_place: the temporary file opened $opened times, $made of them made afresh" >&2
        exit 1
      fi
    fi
  done
}

# --- One case. Prints "ok", "ok-<how>" or "FAIL <why>", then the case.
# Runs in a child of xargs, so everything it needs comes from the environment.
check_input() {  # path, old text, new text (empty for copy mode)
  local path=$1 old=$2 new=$3
  [ -e "$path" ] || { echo "missing"; return; }
  # An input that reindents to itself counts as new.
  if [ -n "$new" ] && cmp -s "$path" "$new"; then echo "new"; return; fi
  cmp -s "$path" "$old" && { echo "old"; return; }
  echo "torn"
}

run_case() {
  local scenario=$1 kind=$2 call=$3 n=$4 err=$5
  local dir t
  dir=$(mktemp -d "$work/case.XXXXXX")
  t=$work/template.$scenario
  lay_out "$scenario" "$dir/c"
  # Only the error cases may stop at the one call through a seccomp filter:
  # strace 6.1 does not deliver injected signals that way.
  local -a trace=(strace -f -qq -o /dev/null -e "trace=$call")
  if [ "$kind" = kill ]; then
    trace+=(-e "inject=$call:signal=KILL:when=$n")
  else
    trace+=(--seccomp-bpf -e "inject=$call:error=$err:when=$n")
  fi
  set +e
  run_binary "$dir/c" "${trace[@]}" 2>/dev/null
  local rc=$?
  set -e
  local verdict
  verdict=$(judge "$scenario" "$kind" "$rc" "$dir/c" "$call")
  if [ "$kind" = kill ] && [ "${verdict%% *}" != FAIL ]; then
    # What a kill left must not stand in the way of the next run.
    set +e
    run_binary "$dir/c"
    local again=$?
    set -e
    local second
    second=$(judge "$scenario" error "$again" "$dir/c")
    case $second in
      ok-ignored*) ;;
      ok-stopped*) [ -e "$t/stops" ] || verdict="FAIL after the kill, the next run: $second" ;;
      *) verdict="FAIL after the kill, the next run: $second" ;;
    esac
  fi
  echo "$verdict | $scenario $kind $call when=$n ${err:-}"
  case $verdict in FAIL*) ;; *) rm -rf "$dir" ;; esac
}

judge() {
  local scenario=$1 kind=$2 rc=$3 dir=$4 call=${5:-}
  local t=$work/template.$scenario
  local out=$dir/stdout
  local -a states=()
  local name state

  # Every input old or new, whatever the outcome.
  while read -r name; do
    [ -n "$name" ] || continue
    if [ "$scenario" = across ]; then
      state=$(check_input "$(elsewhere_of "$dir")/IN.BAS" "$t/IN.BAS" "$t/new/ELSEWHERE.IN.BAS")
    else
      state=$(check_input "$dir/run/$name" "$t/run/$name" "$t/new/$name")
    fi
    [ "$state" = old ] || [ "$state" = new ] || { echo "FAIL $name is $state (exit $rc)"; return; }
    states+=("$state")
  done <"$t/inputs"
  if [ -f "$t/keep" ]; then
    while read -r name; do
      cmp -s "$dir/run/$name" "$t/run/$name" || { echo "FAIL the copy-mode input $name changed (exit $rc)"; return; }
    done <"$t/keep"
  fi

  # Nothing but the run's own files beside them. A killed run may leave the
  # hidden temporary files of a batch of replacements it had not made yet:
  # the next run removes them.
  local allowed=" S.CTL A.BAS B.BAS C.BAS A.ERR IN.ERR IN.BAS OUT.BAS A!TEMP!!.TMP "
  for name in $(names_in "$dir/run"); do
    if [ "$kind" = kill ] && [[ $name == .A!TEMP!!.* ]]; then continue; fi
    case $allowed in *" $name "*) ;; *) echo "FAIL stray file $name (exit $rc)"; return ;; esac
  done
  local litter=""
  if [ "$scenario" = across ]; then
    for name in $(names_in "$(elsewhere_of "$dir")"); do
      [ "$name" = IN.BAS ] || litter="-litter"
    done
  fi

  if [ "$kind" = kill ]; then
    [ "$rc" -eq 137 ] || { echo "FAIL the kill did not happen: exit $rc"; return; }
    echo "ok-killed$litter"
    return
  fi

  if [ -e "$t/stops" ] && [ "$rc" -eq 0 ]; then
    echo "FAIL exit 0 where the run must be refused"
    return
  fi
  case $rc in
    0)
      # Success must be whole: every file as the clean run left it.
      for name in $(names_in "$t/new"); do
        [ "$name" = ELSEWHERE.IN.BAS ] && continue
        cmp -s "$dir/run/$name" "$t/new/$name" || { echo "FAIL exit 0 but $name differs"; return; }
      done
      for name in $(names_in "$dir/run"); do
        [ -e "$t/new/$name" ] || { echo "FAIL exit 0 but $name is left"; return; }
      done
      for state in "${states[@]}"; do
        [ "$state" = new ] || { echo "FAIL exit 0 but an input is old"; return; }
      done
      echo "ok-ignored$litter"
      ;;
    1)
      if tail -n 1 "$out" | grep -Eq ' in module COLVANE  at address [0-9A-F]{4}:[0-9A-F]{4}$' &&
         [ "$(tail -c 1 "$out" | od -An -c | tr -d ' ')" = '\n' ]; then
        echo "ok-stopped$litter"
      elif tail -n 1 "$out" | grep -Eq '(is not found|Indent File not found)\.\.\.$'; then
        echo "ok-not-found$litter"
      elif [ "$call" = write ] && ! grep -q ' in module COLVANE ' "$out"; then
        # The console write that failed was the failure stop's own.
        echo "ok-stopped-unshown$litter"
      else
        echo "FAIL exit 1 without the failure stop: $(tail -n 1 "$out")"
      fi
      ;;
    127)
      # The dynamic loader refused to start the binary: nothing may differ.
      for name in $(names_in "$dir/run"); do
        cmp -s "$dir/run/$name" "$t/run/$name" || { echo "FAIL not started but $name differs"; return; }
      done
      echo "ok-not-started"
      ;;
    *) echo "FAIL exit $rc: $(tail -n 2 "$dir/stderr" | tr '\n' ' ')" ;;
  esac
}

make_scenarios
scenarios=(in_place copy same_output same_error_file)
[ -d "$work/template.across" ] && scenarios+=(across)
record_references

# --- The cases: every call number of every fault call with every error, and
# a kill at every call number of every call.
cases=$work/cases
: >"$cases"
for scenario in "${scenarios[@]}"; do
  while read -r call count; do
    [ "$call" = execve ] && continue
    for ((n = 1; n <= count; n++)); do
      echo "$scenario kill $call $n -" >>"$cases"
    done
    case " ${fault_calls[*]} " in *" $call "*) ;; *) continue ;; esac
    for ((n = 1; n <= count; n++)); do
      for err in "${errors[@]}"; do echo "$scenario error $call $n $err" >>"$cases"; done
    done
  done <"$work/calls.$scenario"
done

export work binary shm_work
export -f run_case judge check_input lay_out elsewhere_of args_of run_binary names_in
results=$work/results
# shellcheck disable=SC2016
xargs -P "$jobs" -L 1 bash -c 'scenario=$1; run_case "$@"' _ <"$cases" >"$results"

total=$(wc -l <"$results")
failed=$(grep -c '^FAIL' "$results" || true)
grep '^FAIL' "$results" | sort | head -n 50 || true
echo "syscall grid: $total cases over ${scenarios[*]}:"
for scenario in "${scenarios[@]}"; do
  calls=$(awk '{ printf "%s%s=%s", sep, $1, $2; sep=" " }' "$work/calls.$scenario")
  echo "  $scenario: clean run makes $calls"
done
awk -F' [|] ' '{ split($2, c, " "); split($1, v, " "); n[c[1] " " c[2] " " v[1]]++ }
  END { for (k in n) print "  " k ": " n[k] }' "$results" | sort
echo "syscall grid: $((total - failed)) passed, $failed failed"
if [ -n "${GRID_RESULTS:-}" ]; then cp "$results" "$GRID_RESULTS"; fi
[ "$failed" -eq 0 ]
