#!/usr/bin/env bash
# The bash completion of quillmere-cli offers its options and completes file names.
# Usage: Completion.sh COMPLETION_FILE SCRATCH_DIR
set -euo pipefail
export LC_ALL=C  # the expected lists below are in byte order
source "$1"
scratch=$2
rm -rf -- "$scratch"
mkdir -p -- "$scratch"
trap 'rm -rf -- "$scratch"' EXIT
cd "$scratch"
touch photos.txt notes.txt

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
check "notes.txt photos.txt " quillmere-cli ""
check "-- --dry-run --help --quiet --test-mode --verbose --version --yes -h -n -q -v " quillmere-cli -
check "" quillmere-cli -- -
echo "completion works"
