#!/usr/bin/env bash
# quillmere-cli with its destination on the file systems people copy to: an exFAT or
# FAT32 stick, an NTFS drive and an sshfs share, each mounted through FUSE in a
# temporary folder, and the temporary folder's own file system for comparison. Each
# case runs the real program on a job from a source in the temporary folder and checks
# its exit status, its log and what the destination holds afterwards.
#
#   realfs-test.sh CLI KIND CASE
#
#   KIND  local exfat fat32 ntfs ntfs-wn (NTFS with windows_names) sshfs
#   CASE  Unchanged EditWithinStep EditAfterStep DestinationNewer FarFuture CaseClash
#         RefusedName TestMode (see the case_ functions)
#
# Exit status 0 when the case holds, 1 when it does not, and 77 (skipped, with the
# reason printed) where KIND cannot be mounted: not root, no /dev/fuse, a program
# missing. Set QUILLMERE_KEEP=1 to keep the work folder (the images go all the same).
# shellcheck disable=SC2317 # the case_ functions are called by name
set -uo pipefail

here=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd -P)
# shellcheck source=tests/realfs/mount.sh
. "$here/mount.sh"

if [ $# -ne 3 ]; then
  echo "usage: realfs-test.sh CLI KIND CASE" >&2
  exit 2
fi
cli=$1 kind=$2 case_name=$3

# What each destination keeps: the finest step of its last-write times in
# nanoseconds, and whether two names that differ only in case are one file there.
declare -A STEP_NS=([local]=1 [exfat]=1000000000 [fat32]=2000000000 [ntfs]=100 [ntfs-wn]=100
  [sshfs]=1000000000)
declare -A FOLDS_CASE=([local]=0 [exfat]=1 [fat32]=1 [ntfs]=0 [ntfs-wn]=0 [sshfs]=0)

# The names RefusedName offers each destination, with what must become of them: "copied",
# or the system's texts (separated by '|') that its ERROR entry may carry. FAT32 gives
# one error when a file of such a name is created and another when one is renamed to
# it. A name ending in / is a folder holding inner.txt.
refused_rows() {
  local enoent='No such file or directory' eperm='Operation not permitted'
  local einval='Invalid argument'
  case $1 in
    exfat) rows=("a:b.txt	$enoent" "what?.txt	$enoent" "x:y/	$enoent") ;;
    fat32) rows=("a:b.txt	$eperm" "what?.txt	$eperm|$enoent" "café.txt	$eperm|$enoent"
      "x:y/	$eperm|$enoent") ;;
    ntfs-wn) rows=("a:b.txt	$einval" "what?.txt	$einval" "trail.	$einval" "x:y/	$einval") ;;
    *) rows=("a:b.txt	copied" "what?.txt	copied" "trail.	copied" "x:y/	copied") ;;
  esac
}

[[ -n ${STEP_NS[$kind]:-} ]] || {
  echo "unknown KIND '$kind'" >&2
  exit 2
}

export LC_ALL=C TZ=UTC
umask 022

work='' cli_pid='' failures=0
cleanup() {
  local rc=$?
  # A second stop request must not cut the cleanup short.
  trap - EXIT
  trap '' TERM INT HUP
  if [[ -n $cli_pid ]]; then
    kill "$cli_pid" 2>/dev/null
    wait "$cli_pid" 2>/dev/null
  fi
  unmount_all
  if [[ -n $work && -d $work ]]; then
    if grep -qF " $work/" /proc/self/mountinfo; then
      echo "cleanup: something is still mounted below $work; left in place" >&2
    elif [[ ${QUILLMERE_KEEP:-0} == 1 ]]; then
      echo "kept $work"
    else
      rm -rf --one-file-system "$work"
    fi
  fi
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

# --- assertions ---------------------------------------------------------------------

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }
expect_eq() { # what actual expected
  if [[ $2 == "$3" ]]; then pass "$1: $2"; else fail "$1: got '$2', expected '$3'"; fi
}
expect_same_lines() { # what actual expected: compares two lists of lines
  if [[ $2 == "$3" ]]; then
    pass "$1"
  else
    fail "$1 differ (< got, > expected):"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | head -n 20
  fi
}

# --- the destination and the job ------------------------------------------------------

# ns since the epoch of a file's last write, as its file system shows it.
mtime_ns() {
  local t
  t=$(stat -c %.9Y -- "$1") || return 1
  echo "${t/./}"
}
# Every file below a folder with its last write in ns, sorted by path.
times_ns() {
  # find prints ten digits after the point, the last of them always 0.
  (cd -- "$1" && find . -type f -printf '%P\t%T@\n' | sed 's/\.\([0-9]\{9\}\)0$/\1/' |
    LC_ALL=C sort)
}
# Sets the access time too: fusefat ignores a new last-write time given alone.
set_mtime_ns() { # file ns
  touch -d "@${2:0:-9}.${2: -9}" -- "$1"
}
make_file() { # path content mtime_ns [mode]
  mkdir -p -- "$(dirname -- "$1")"
  printf '%s' "$2" >"$1"
  [[ -z ${4:-} ]] || chmod "$4" -- "$1"
  set_mtime_ns "$1" "$3"
}

# The files below a folder, one line each: path, kind, size, last write, change time,
# inode. With "folders" the folders are listed as well, the folder itself included.
snapshot() { # folder [folders]
  local types=(-mindepth 1 -type f)
  [[ ${2:-} == folders ]] && types=(-type 'f,d')
  (cd -- "$1" && find . "${types[@]}" -printf '%P\t%y\t%s\t%T@\t%C@\t%i\n' | LC_ALL=C sort)
}
file_list() { (cd -- "$1" && find . -type f -printf '%P\n' | LC_ALL=C sort); }

setup() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/quillmere-realfs.XXXXXX") || exit 1
  QMF_STATE=$work/state
  mkdir -p "$QMF_STATE" "$work/src"
  src=$work/src mnt=$work/mnt cfg=$work/job.cfg log=$work/QuillmereLog.txt
  step=${STEP_NS[$kind]}
  case $kind in
    local) mkdir "$mnt" ;;
    exfat) mount_exfat "$mnt" ;;
    fat32) mount_fat32 "$mnt" ;;
    ntfs) mount_ntfs "$mnt" ;;
    ntfs-wn) mount_ntfs "$mnt" windows_names ;;
    sshfs) mount_sshfs "$mnt" ;;
  esac || {
    echo "FAIL: mounting $kind failed:"
    cat "$QMF_STATE/log" 2>/dev/null
    exit 1
  }
  mnt=$(realpath "$mnt")
  dst=$mnt/backup
  mkdir "$dst" || exit 1
  printf 'COPYFROM=%s\nCOPYTO=%s\nCREATELOG=TRUE\nLOGFILE=%s\n' "$src" "$dst" "$log" >"$cfg"
  echo "destination: $kind ($(stat -f -c %T "$mnt")) at $dst, time step ${step} ns"
}

# A stick unplugged and plugged in again: what the destination shows comes from the
# medium, not from a cache.
replug() { [[ $kind == local ]] || remount "$mnt" || fail "remounting $kind"; }

# --- running the program ----------------------------------------------------------------

run_no=0
# Runs quillmere-cli on the job; sets status, summary, run_log and the counters
# n_files n_selected n_done n_errors from the log's summary line.
run_job() { # [--test-mode]
  run_no=$((run_no + 1))
  rm -f -- "$log"
  (cd -- "$work" && exec "$cli" "$@" --yes "$cfg") </dev/null >"$work/run$run_no.out" 2>&1 &
  cli_pid=$!
  wait "$cli_pid"
  status=$?
  cli_pid=
  run_log=$work/run$run_no.log
  if [[ -f $log ]]; then mv -- "$log" "$run_log"; else : >"$run_log"; fi
  summary=$(grep -a '^Files-' "$run_log" | tail -n 1 | tr -d '\r')
  echo "--- run $run_no${1:+ $1}: exit status $status, log summary '$summary'"
  if [[ $summary =~ ^Files-([0-9]+)\ Selected-([0-9]+)\ Done-([0-9]+)\ Errors-([0-9]+)\ $ ]]; then
    n_files=${BASH_REMATCH[1]} n_selected=${BASH_REMATCH[2]} n_done=${BASH_REMATCH[3]}
    n_errors=${BASH_REMATCH[4]}
  else
    fail "run $run_no: no summary line 'Files-N Selected-N Done-N Errors-N ' in the log"
    n_files='?' n_selected='?' n_done='?' n_errors='?'
  fi
  if grep -qav $'\r$' "$run_log"; then fail "run $run_no: a log line does not end in CR LF"; fi
  check_no_temp
}

# No run may leave a temporary copy behind, anywhere on the destination.
check_no_temp() {
  local left
  left=$(find "$mnt" -name '.quillmere-*' 2>&1)
  if [[ $kind == sshfs ]]; then left+=$(find "$(fixture_backing "$mnt")" -name '.quillmere-*' 2>&1); fi
  if [[ -n $left ]]; then fail "run $run_no left temporary files: $left"; fi
}

expect_run() { # status files selected done errors; '-' accepts any value
  local want=("$@") got=("$status" "$n_files" "$n_selected" "$n_done" "$n_errors") i ok=1
  local names=(status Files Selected Done Errors) text=
  for i in 0 1 2 3 4; do
    [[ ${want[$i]} == - ]] && continue
    text+=" ${names[$i]}=${got[$i]}"
    [[ ${got[$i]} == "${want[$i]}" ]] || {
      ok=0
      text+="(expected ${want[$i]})"
    }
  done
  if ((ok)); then pass "run $run_no:$text"; else fail "run $run_no:$text"; fi
}

# The destination paths the log lists as copied (or, in test mode, as to be copied).
copied_paths() {
  tr -d '\r' <"$run_log" | awk '
    /^-----------------------------Copy Files-----------$/ { on = 1; next }
    /^Files-[0-9]+ Selected-/ { on = 0 }
    on && /^----------------ERROR: / { error = 1; next }
    on && error && /^     PATH=/ { error = 0; next }
    on { print }' | LC_ALL=C sort
}
created_paths() {
  tr -d '\r' <"$run_log" | awk '
    /^-----------------------------Create Folders:-----------$/ { on = 1; next }
    /^-----------------------------Copy Files-----------$/ { on = 0 }
    on && /^----------------ERROR: / { error = 1; next }
    on && error && /^     PATH=/ { error = 0; next }
    on { print }'
}
# Every ERROR entry of the log as "PATH<TAB>TEXT", sorted by path. An entry is two
# lines: "----------------ERROR: TEXT" and "     PATH=PATH".
error_entries() {
  tr -d '\r' <"$run_log" | awk '
    have { print (/^     PATH=/ ? substr($0, 11) : "(no PATH line)") "\t" text; have = 0; next }
    /^----------------ERROR: / { text = substr($0, 24); have = 1 }' | LC_ALL=C sort
}
error_paths() { error_entries | cut -f1; }

expect_copied() { # the destination paths the run must have listed as copied, one per line
  expect_same_lines "run $run_no: files copied" "$(copied_paths)" "$(printf '%s' "$1" | LC_ALL=C sort)"
}

# --- the cases --------------------------------------------------------------------------

# An unchanged job run twice copies nothing the second time and touches no file: 200
# small files whose times carry nanoseconds, some on odd seconds, in three folders, with
# the permission bits people's files have (FAT and exFAT cannot keep them; that is no
# error).
case_Unchanged() {
  local i folder size sec frac modes=(0644 0664 0600 0755) fracs=(000000000 123456789 999999999 500000000)
  head -c 8192 /dev/urandom >"$work/pool"
  for ((i = 0; i < 200; i++)); do
    folder=$src
    ((i >= 40)) && folder=$src/letters
    ((i >= 120)) && folder=$src/letters/old
    size=$((i * 37 % 4096))
    sec=$((1700000000 + i * 7))
    frac=${fracs[i % 4]}
    mkdir -p "$folder"
    head -c "$size" "$work/pool" >"$folder/file$i.txt"
    chmod "${modes[i / 4 % 4]}" "$folder/file$i.txt"
    set_mtime_ns "$folder/file$i.txt" "$sec$frac"
  done

  run_job
  expect_run 0 200 200 200 0
  if diff -r -q -- "$src" "$dst" >"$work/diff.txt" 2>&1; then
    pass "the destination has the source's 200 files with their contents"
  else
    fail "the destination differs from the source:"
    head -n 10 "$work/diff.txt"
  fi
  # The copy takes the source's time, as finely as the destination keeps it.
  local rel s d off=0
  while IFS=$'\t' read -r rel s d; do
    if ((s - d >= step || d - s >= step)); then
      fail "$rel: the copy's time $d is a step ($step ns) or more from the source's $s"
      off=$((off + 1))
    fi
  done < <(LC_ALL=C join -t $'\t' <(times_ns "$src") <(times_ns "$dst"))
  ((off)) || pass "every copy carries the source's time to within $step ns"

  replug
  local before_files before_folders=
  before_files=$(snapshot "$dst")
  # Where the destination keeps exact times nothing needs finding out: not even a folder
  # may change.
  [[ $kind == local ]] && before_folders=$(snapshot "$dst" folders)
  run_job
  expect_run 0 200 0 0 0
  expect_copied ""
  expect_same_lines "run $run_no: the destination's files untouched (size, time, inode)" \
    "$(snapshot "$dst")" "$before_files"
  if [[ -n $before_folders ]]; then
    expect_same_lines "run $run_no: the destination's folders untouched (change time)" \
      "$(snapshot "$dst" folders)" "$before_folders"
  fi
}

# An edit of one file after it was copied, as the second run must see it.
#   within: its new time lies within one time step of the copy's, and its size changed:
#           the coarse clock cannot show the edit, the size does.
#   after:  its new time is exactly one step after the copy's, and its size is the same.
edit_case() { # within|after
  local i
  for ((i = 0; i < 10; i++)); do
    make_file "$src/note$i.txt" "original text of note $i"$'\n' "$((1700000001 + i * 3))123456789"
  done
  run_job
  expect_run 0 10 10 10 0

  local target=$src/note4.txt copy=$dst/note4.txt d new content
  d=$(mtime_ns "$copy")
  if [[ $1 == within ]]; then
    new=$((d + (step > 1 ? step - 1 : 1)))
    content="note 4, edited within the destination's time step to a new size"$'\n'
  else
    new=$((d + step))
    content="ORIGINAL TEXT OF NOTE 4"$'\n' # same size, other bytes
  fi
  (($(mtime_ns "$target") < new)) || fail "set-up: the edit's time is not later than the original's"
  make_file "$target" "$content" "$new"
  echo "the copy's time $d, the source's new time $new (+$((new - d)) ns), size $(stat -c %s "$target")"

  local others
  others=$(snapshot "$dst" | grep -v '^note4\.txt	')
  run_job
  expect_run 0 10 - 1 0
  expect_copied "$copy"
  if cmp -s -- "$target" "$copy"; then pass "the copy has the edit"; else fail "the copy lacks the edit"; fi
  expect_same_lines "run $run_no: the other files untouched" \
    "$(snapshot "$dst" | grep -v '^note4\.txt	')" "$others"

  run_job
  expect_run 0 10 0 0 0
}
case_EditWithinStep() { edit_case within; }
case_EditAfterStep() { edit_case after; }

# Files dated later than the destination can store (after 2107 on FAT and exFAT) are
# copied once; the copy gets the latest time the destination has, and the next run
# takes that for the source's time instead of copying the files again.
case_FarFuture() {
  make_file "$src/from-2200.txt" "dated 2200"$'\n' 7258118400000000000
  make_file "$src/from-2500.txt" "dated 2500"$'\n' 16725225600123456789
  make_file "$src/today.txt" "dated today"$'\n' 1700000000123456789
  run_job
  expect_run 0 3 3 3 0
  replug
  local before
  before=$(snapshot "$dst")
  run_job
  expect_run 0 3 0 0 0
  expect_same_lines "run $run_no: the destination's files untouched (size, time, inode)" \
    "$(snapshot "$dst")" "$before"
}

# A file edited on the destination after the copy, later than the source, is left alone.
case_DestinationNewer() {
  local i t=1700000000123456789
  for i in 1 2 3; do make_file "$src/other$i.txt" "other $i"$'\n' "$t"; done
  make_file "$src/notes.txt" "notes from the source"$'\n' "$t"
  run_job
  expect_run 0 4 4 4 0

  make_file "$dst/notes.txt" "notes edited on the destination, an hour later"$'\n' "$((t + 3600000000000))"
  local before
  before=$(snapshot "$dst" | grep '^notes\.txt	')
  run_job
  expect_run 0 4 - - 0
  if copied_paths | grep -qxF -- "$dst/notes.txt"; then fail "notes.txt was copied over the newer copy"; fi
  expect_same_lines "run $run_no: notes.txt untouched (size, time, inode)" \
    "$(snapshot "$dst" | grep '^notes\.txt	')" "$before"
  expect_eq "notes.txt's content" "$(cat "$dst/notes.txt")" "notes edited on the destination, an hour later"
}

# Readme.TXT and README.txt in one source folder. A destination that folds case can hold
# only one of them: the first in listing order is copied, the other is an error, on
# every run alike. Elsewhere both are copied.
case_CaseClash() {
  make_file "$src/docs/Readme.TXT" "I am Readme.TXT"$'\n' 1700000000000000000
  make_file "$src/docs/README.txt" "I am README.txt, and longer"$'\n' 1700000100000000000
  make_file "$src/docs/other.txt" "other"$'\n' 1700000200000000000
  local first second
  # The order in which the folder lists them (the program takes them in this order).
  first=$(find "$src/docs" -mindepth 1 -maxdepth 1 -iname readme.txt -printf '%f\n' | head -n 1)
  second=$(find "$src/docs" -mindepth 1 -maxdepth 1 -iname readme.txt -printf '%f\n' | tail -n 1)
  echo "listing order: $first before $second"

  local run before
  if ((FOLDS_CASE[$kind])); then
    for run in 1 2; do
      run_job
      if ((run == 1)); then
        expect_run 1 3 - 2 1
        expect_copied "$dst/docs/$first"$'\n'"$dst/docs/other.txt"
      else
        expect_run 1 3 - 0 1
        expect_copied ""
        expect_same_lines "run $run_no: the destination untouched" "$(snapshot "$dst")" "$before"
      fi
      expect_eq "run $run_no: the ERROR entries' paths" "$(error_paths)" "$dst/docs/$second"
      expect_same_lines "run $run_no: the names in the destination" \
        "$(file_list "$dst")" "$(printf 'docs/%s\n' "$first" other.txt | LC_ALL=C sort)"
      expect_eq "run $run_no: the content under $first" "$(cat "$dst/docs/$first")" "$(cat "$src/docs/$first")"
      before=$(snapshot "$dst")
    done
  else
    run_job
    expect_run 0 3 3 3 0
    if diff -r -q -- "$src" "$dst" >/dev/null 2>&1; then
      pass "both names copied, each with its own content"
    else
      fail "the destination differs from the source"
    fi
    run_job
    expect_run 0 3 0 0 0
  fi
}

# Names the destination refuses: an ERROR entry with the system's text for each, counted,
# and the run goes on with the other files; nothing is left behind under any name.
case_RefusedName() {
  local rows=() row name texts t=1700000000000000000
  local refused_files=0 wanted_copies="ok1.txt"$'\n'"sub/ok2.txt" wanted_errors=""
  refused_rows "$kind"
  make_file "$src/ok1.txt" "ok 1"$'\n' "$t"
  make_file "$src/sub/ok2.txt" "ok 2"$'\n' "$t"
  for row in "${rows[@]}"; do
    name=${row%%	*} texts=${row#*	}
    if [[ $name == */ ]]; then
      make_file "$src/${name}inner.txt" "inside $name"$'\n' "$t"
      if [[ $texts == copied ]]; then
        wanted_copies+=$'\n'"${name}inner.txt"
      else
        refused_files=$((refused_files + 1))
        wanted_errors+="$dst/${name%/}"$'\n'"$dst/${name}inner.txt"$'\n'
      fi
    else
      make_file "$src/$name" "named $name"$'\n' "$t"
      if [[ $texts == copied ]]; then
        wanted_copies+=$'\n'"$name"
      else
        refused_files=$((refused_files + 1))
        wanted_errors+="$dst/$name"$'\n'
      fi
    fi
  done
  wanted_copies=$(printf '%s\n' "$wanted_copies" | LC_ALL=C sort)
  wanted_errors=$(printf '%s' "$wanted_errors" | LC_ALL=C sort)
  local n_all n_copies want_status=0
  n_all=$(file_list "$src" | wc -l)
  n_copies=$(printf '%s\n' "$wanted_copies" | wc -l)
  ((refused_files == 0)) || want_status=1

  local run path text allowed
  for run in 1 2; do
    run_job
    if ((run == 1)); then
      expect_run "$want_status" "$n_all" - "$n_copies" "$refused_files"
    else
      expect_run "$want_status" "$n_all" - 0 "$refused_files"
    fi
    expect_same_lines "run $run_no: the ERROR entries' paths" "$(error_paths)" "$wanted_errors"
    # The refused name's own entry carries the system's text for it; a file inside a
    # refused folder fails for want of the folder, whatever the text.
    while IFS=$'\t' read -r path text; do
      [[ -n $path ]] || continue
      for row in "${rows[@]}"; do
        name=${row%%	*} allowed=${row#*	}
        [[ $path == "$dst/${name%/}" ]] || continue
        if [[ "|$allowed|" == *"|$text|"* ]]; then
          pass "run $run_no: ${name%/}: '$text'"
        else
          fail "run $run_no: ${name%/}: the ERROR text is '$text', expected one of '$allowed'"
        fi
      done
    done < <(error_entries)
    expect_same_lines "run $run_no: the files in the destination" "$(file_list "$dst")" "$wanted_copies"
  done
  local rel bad=0
  while IFS= read -r rel; do
    cmp -s -- "$src/$rel" "$dst/$rel" || {
      fail "$rel: the copy differs from the source"
      bad=1
    }
  done <<<"$wanted_copies"
  ((bad)) || pass "every copy has its source's content"
}

# Test mode lists what a run would do and writes nothing at all to the destination: no
# file, no folder, not even to find out what the destination keeps.
case_TestMode() {
  local t=1700000000123456789
  make_file "$src/a.txt" "a"$'\n' "$t"
  make_file "$src/b.txt" "b"$'\n' "$t"
  make_file "$src/sub/c.txt" "c"$'\n' "$t"
  run_job
  expect_run 0 3 3 3 0

  make_file "$src/a.txt" "a, edited an hour later"$'\n' "$((t + 3600000000000))"
  make_file "$src/new.txt" "new"$'\n' "$t"
  make_file "$src/newdir/d.txt" "d"$'\n' "$t"
  # Folders with an old time show any file made or removed in them, however coarse the
  # destination's clock.
  find "$dst" -type d -exec touch -d @1600000000 {} +
  local before backing='' before_backing=''
  before=$(snapshot "$dst" folders)
  if [[ $kind == sshfs ]]; then
    backing=$(fixture_backing "$mnt")
    before_backing=$(snapshot "$backing" folders)
  fi
  run_job --test-mode
  expect_run 0 5 - 0 0
  local listed missing=
  listed=$(copied_paths)
  for path in "$dst/a.txt" "$dst/new.txt" "$dst/newdir/d.txt"; do
    grep -qxF -- "$path" <<<"$listed" || missing+=" $path"
  done
  if [[ -z $missing ]]; then pass "the log lists the files to copy"; else fail "the log does not list:$missing"; fi
  expect_eq "the folders to create" "$(created_paths)" "$dst/newdir"
  expect_same_lines "the destination untouched" "$(snapshot "$dst" folders)" "$before"
  if [[ -n $backing ]]; then
    expect_same_lines "the share's folder on the server untouched" \
      "$(snapshot "$backing" folders)" "$before_backing"
  fi
}

# --- main -------------------------------------------------------------------------------

[[ $(type -t "case_$case_name") == function ]] || {
  echo "unknown CASE '$case_name'" >&2
  exit 2
}
[[ -x $cli ]] || {
  echo "FAIL: $cli is not an executable file"
  exit 1
}
if [[ $kind != local ]]; then
  fixture_check "${kind%-wn}" || exit $?
fi

SECONDS=0
setup
"case_$case_name"
echo "--- $kind $case_name: $failures failed check(s), $SECONDS s"
if ((failures)); then
  for f in "$work"/run*.log; do
    [[ -e $f ]] || continue
    echo "=== ${f##*/} (first 40 lines)"
    tr -d '\r' <"$f" | head -n 40
  done
  exit 1
fi
exit 0
