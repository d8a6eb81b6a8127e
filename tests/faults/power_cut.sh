#!/usr/bin/env bash
# The power-cut test: in-place runs on a small file system of their own
# (ext4 mounted with commit=1,noauto_da_alloc, so that nothing but the run's
# own syncs puts its data on the disk before a rename; and XFS where
# mkfs.xfs is there), each followed by a simulated power cut: the file system
# is shut down with its journal flushed but its cached data dropped
# (xfs_io -x -c "shutdown -f"), then mounted again and checked.
#
# Odd runs cut the power after the run has finished (exit 0): every input
# must hold its new text. Even runs cut it while the run is working: every
# input must hold its old or its new text. Never an empty, partial or missing
# file.
#
# Usage: power_cut.sh BINARY [RUNS]. Root only; exits 0 with a notice where
# loop devices, mounting or xfs_io are not to be had.
set -euo pipefail

binary=$(realpath "$1")
runs=${2:-20}

skip() { echo "power cut: skipped: $*"; exit 0; }
[ "$(id -u)" -eq 0 ] || skip "needs root"
command -v xfs_io >/dev/null || skip "xfs_io is missing (xfsprogs)"
if ! command -v losetup >/dev/null || ! command -v mkfs.ext4 >/dev/null; then
  skip "no losetup or mkfs.ext4"
fi

work=$(mktemp -d /tmp/colvane-power-XXXXXX)
mnt=$work/mnt
mkdir -p "$mnt" "$work/old" "$work/new"
loop=""
cleanup() {
  if mountpoint -q "$mnt"; then umount -l "$mnt" || true; fi
  if [ -n "$loop" ]; then losetup -d "$loop" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Inputs of a few sizes, all of which change when reindented, and the texts
# a clean run gives them.
crlf() { printf '%s\r\n' "$@"; }
crlf '<INDENT>' 'FOR' 'IF' '<OUTDENT>' 'NEXT' 'END IF' '<TABS>' '2' >"$work/old/S.CTL"
make_input() {  # name, lines in the loop body
  {
    crlf 'FOR I = 1 TO 10'
    for ((i = 0; i < $2; i++)); do crlf "IF I > $i THEN" "PRINT \"line $i of $1\"" 'END IF'; done
    crlf 'NEXT'
  } >"$work/old/$1"
}
make_input A.BAS 10
make_input B.BAS 3000
make_input C.BAS 200
make_input D.BAS 20000
make_input E.BAS 1
inputs=(A.BAS B.BAS C.BAS D.BAS E.BAS)
# Enough small ones besides for a batch whose syncs wait side by side on
# several threads.
for ((n = 10; n < 50; n++)); do
  make_input "F$n.BAS" $((n % 7 + 1))
  inputs+=("F$n.BAS")
done
cp -a "$work/old/." "$work/new/"
(cd "$work/new" && "$binary" S.CTL '*.BAS' >/dev/null)

failures=0
checked=0
interrupted=0
during=0
declare -A tried=()

check() {  # fs, run, whether the run had finished
  local fs=$1 run=$2 finished=$3 name
  for name in "${inputs[@]}"; do
    checked=$((checked + 1))
    if [ ! -e "$mnt/$name" ]; then
      echo "power cut: $fs run $run: $name is missing"; failures=$((failures + 1))
    elif cmp -s "$mnt/$name" "$work/new/$name"; then
      :
    elif [ "$finished" = no ] && cmp -s "$mnt/$name" "$work/old/$name"; then
      :
    else
      local expected="its new text"
      [ "$finished" = no ] && expected="its old text nor its new one"
      echo "power cut: $fs run $run: $name holds $(stat -c %s "$mnt/$name") bytes, neither $expected"
      failures=$((failures + 1))
    fi
  done
}

one_fs() {
  local fs=$1 image=$work/$1.img options
  case $fs in
    ext4)
      truncate -s 64M "$image"
      mkfs.ext4 -q -F "$image"
      options=commit=1,noauto_da_alloc
      ;;
    xfs)
      truncate -s 320M "$image"
      mkfs.xfs -q -f "$image"
      options=defaults
      ;;
  esac
  loop=$(losetup -f --show "$image") || skip "no loop device"
  # How long a whole run takes here, most of it in syncs: the cuts that
  # come while it works fall somewhere inside that time.
  mount -t "$fs" -o "$options" "$loop" "$mnt" || skip "cannot mount $fs"
  cp -a "$work/old/." "$mnt/"
  sync -f "$mnt"
  local started took_ms
  started=$(date +%s%N)
  (cd "$mnt" && "$binary" S.CTL '*.BAS' >/dev/null)
  took_ms=$(( ($(date +%s%N) - started) / 1000000 + 1 ))
  umount "$mnt"
  local run
  for ((run = 1; run <= runs; run++)); do
    mount -t "$fs" -o "$options" "$loop" "$mnt" || skip "cannot mount $fs"
    rm -f "$mnt"/*.BAS "$mnt"/S.CTL "$mnt"/*.TMP
    cp -a "$work/old/." "$mnt/"
    sync -f "$mnt"
    local finished=yes
    if ((run % 2 == 1)); then
      (cd "$mnt" && "$binary" S.CTL '*.BAS' >/dev/null) || { echo "power cut: $fs run $run: the run failed"; failures=$((failures + 1)); }
    else
      finished=no
      during=$((during + 1))
      (cd "$mnt" && exec "$binary" S.CTL '*.BAS' >/dev/null 2>&1) &
      local pid=$!
      # A moment somewhere in the run, different every time.
      local delay_ms=$((RANDOM % took_ms))
      sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
      xfs_io -x -c "shutdown -f" "$mnt"
      # The run meets the shut-down file system and stops, unless it was done.
      wait "$pid" || interrupted=$((interrupted + 1))
    fi
    [ "$finished" = yes ] && xfs_io -x -c "shutdown -f" "$mnt"
    umount "$mnt"
    mount -t "$fs" -o "$options" "$loop" "$mnt"
    check "$fs" "$run" "$finished"
    umount "$mnt"
  done
  losetup -d "$loop"
  loop=""
  tried[$fs]=$runs
}

one_fs ext4
modprobe xfs 2>/dev/null || true
if command -v mkfs.xfs >/dev/null && grep -qw xfs /proc/filesystems; then
  one_fs xfs
fi

summary=""
for fs in "${!tried[@]}"; do summary+=" $fs: ${tried[$fs]} runs"; done
echo "power cut:$summary; $during cuts made during a run, $interrupted of which stopped it at work;" \
     "$checked files checked, $failures bad"
[ "$failures" -eq 0 ]
