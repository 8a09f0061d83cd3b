#!/usr/bin/env bash
# Runs a job the way the installed systemd user service does: the command line of its
# ExecStart, with %h, %E (XDG_CONFIG_HOME, ~/.config when unset) and %i expanded, in the
# working folder its WorkingDirectory names, with an empty environment (systemd gives a
# service little more). The job's log has a relative path, as by default, and must land
# in the job's folder. quillmere-cli finds the same job by its name.
# Usage: ScheduledRun.sh BUILD_DIR SCRATCH_DIR
set -euo pipefail
build=$1
scratch=$2
rm -rf -- "$scratch"
mkdir -p -- "$scratch"
trap 'rm -rf -- "$scratch"' EXIT
prefix="$scratch/prefix"
home="$scratch/home"
cmake --install "$build" --prefix "$prefix" >/dev/null

unit="$prefix/lib/systemd/user/quillmere-cli@.service"
value() { sed -n "s/^$1=//p" "$unit"; }
expand() {
  local text=$1
  text=${text//%h/$home}
  text=${text//%E/$home/.config}
  text=${text//%i/photos}
  printf '%s' "$text"
}
exec_start=$(expand "$(value ExecStart)")
working=$(expand "$(value WorkingDirectory)")
[ -n "$exec_start" ] && [ -n "$working" ] || { echo "no ExecStart or WorkingDirectory in $unit"; exit 1; }
[ "$(value Type)" = oneshot ] || { echo "the service is not a oneshot"; exit 1; }
grep -q '^Unit=\|^\[Install\]' "$prefix/lib/systemd/user/quillmere-cli@.timer" ||
  { echo "the timer cannot be enabled"; exit 1; }

# systemd reads both units without complaint (as an instance, as enabling one makes it).
if command -v systemd-analyze >/dev/null 2>&1; then
  mkdir -p -- "$scratch/units"
  cp -- "$unit" "$scratch/units/quillmere-cli@photos.service"
  cp -- "$prefix/lib/systemd/user/quillmere-cli@.timer" "$scratch/units/quillmere-cli@photos.timer"
  (cd "$scratch/units" && systemd-analyze verify --man=no ./quillmere-cli@photos.service \
    ./quillmere-cli@photos.timer) > "$scratch/verify" 2>&1 ||
    { echo "systemd-analyze verify:"; cat "$scratch/verify"; exit 1; }
fi

# The job: photos.txt in the user's job folder, its log by the default relative name.
mkdir -p -- "$home/.config/quillmere" "$scratch/Pictures/2026" "$scratch/backup"
echo "harbour" > "$scratch/Pictures/2026/harbour.txt"
printf 'CREATELOG=TRUE\nCOPYFROM=%s\nCOPYTO=%s\n' "$scratch/Pictures" "$scratch/backup" \
  > "$home/.config/quillmere/photos.txt"

# From / as a scheduler starts it, with nothing in the environment.
read -r -a words <<< "$exec_start"
status=0
(cd / && cd "$working" && exec env -i "${words[@]}") > "$scratch/out" 2> "$scratch/err" || status=$?
if [ "$status" -ne 0 ]; then
  echo "the service's command failed with $status"; cat "$scratch/out" "$scratch/err"; exit 1
fi
grep -qx 'Done: Files-1 Selected-1 Done-1 Errors-0 ' "$scratch/out" ||
  { echo "unexpected output:"; cat "$scratch/out"; exit 1; }
[ ! -s "$scratch/err" ] || { echo "unexpected errors:"; cat "$scratch/err"; exit 1; }
cmp -s "$scratch/Pictures/2026/harbour.txt" "$scratch/backup/2026/harbour.txt" ||
  { echo "the file was not copied"; exit 1; }
grep -q 'Files-1 Selected-1 Done-1 Errors-0' "$home/.config/quillmere/QuillmereLog.txt" ||
  { echo "the log is not in the job's folder"; exit 1; }
# The job by name, from anywhere: the job the unit runs.
names=$(cd / && env -i HOME="$home" "$prefix/bin/quillmere-cli" --list)
[ "$names" = photos ] || { echo "--list gave: $names"; exit 1; }
status=0
(cd / && env -i HOME="$home" "$prefix/bin/quillmere-cli" --yes photos) > "$scratch/out" 2>&1 || status=$?
grep -qx 'Done: Files-1 Selected-0 Done-0 Errors-0 ' "$scratch/out" ||
  { echo "the job by name did not run ($status):"; cat "$scratch/out"; exit 1; }
echo "the service's command ran the job: $exec_start (in $working)"
