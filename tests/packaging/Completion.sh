#!/usr/bin/env bash
# The bash completion of quillmere-cli offers its options and completes file names and
# the jobs of the job folder by name.
# Usage: Completion.sh COMPLETION_FILE SCRATCH_DIR
set -euo pipefail
export LC_ALL=C  # the expected lists below are in byte order
source "$1"
scratch=$2
rm -rf -- "$scratch"
mkdir -p -- "$scratch"
trap 'rm -rf -- "$scratch"' EXIT
mkdir -p "$scratch/here" "$scratch/config/quillmere"
cd "$scratch/here"
touch photos.txt notes.txt
touch "$scratch/config/quillmere/music.txt" "$scratch/config/quillmere/mail.txt" \
      "$scratch/config/quillmere/notes.txt.txt" "$scratch/config/quillmere/readme.md"
export XDG_CONFIG_HOME="$scratch/config"

complete_line() {  # prints the completions of the last word of "$@"
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _quillmere_cli
  [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}
check() {
  local expected=$1
  shift
  local got
  got=$(complete_line "$@")
  if [ "$got" != "$expected" ]; then
    echo "completing '$*': expected '$expected', got '$got'"
    exit 1
  fi
}
check "--verbose --version " quillmere-cli --ver
check "--dry-run " quillmere-cli -n --dr
check "photos.txt " quillmere-cli -v ph
check "mail music " quillmere-cli m
# A file here wins over the job of the same name; it is offered once.
check "notes.txt " quillmere-cli no
check "mail music notes.txt photos.txt " quillmere-cli ""
check "-- --dry-run --help --list --quiet --test-mode --verbose --version --yes -h -n -q -v " quillmere-cli -
check "" quillmere-cli -- -
check "music " quillmere-cli -- mu
check "" quillmere-cli ./mu
echo "completion works"
