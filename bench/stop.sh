#!/usr/bin/env bash
# How long quillmere-cli takes to act on Ctrl+C: the time from SIGINT to the end of the
# process, with the signal sent half a second into a run over a tree of 90,000 folders
# (the scan is then in full swing), and half a second into the copy of one large file.
# Also checks that nothing was created in the destination after the stop. Not a test:
# the goal (at most 0.1 s) is a speed goal.
#   bash bench/stop.sh [--rounds N] [--cli PATH]
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=5
cli=""
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds="$2"; shift 2 ;;
    --cli) cli="$2"; shift 2 ;;
    *) echo "usage: bash bench/stop.sh [--rounds N] [--cli PATH]" >&2; exit 2 ;;
  esac
done
if [ -z "$cli" ]; then
  bash scripts/setup.sh >/dev/null
  cmake --preset release >/dev/null
  cmake --build --preset release --target quillmere-cli >/dev/null
  cli="$PWD/build/release/cli/quillmere-cli"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quillmere-stop.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
echo "stop: making 90,000 folders and one 2 GiB file in $work"
mkdir -p "$work/wide"
(cd "$work/wide" && for a in $(seq 0 299); do mkdir "$a"; (cd "$a" && mkdir $(seq 0 299)); done)
echo "x" > "$work/wide/0/0/one.txt"
mkdir -p "$work/big"
head -c 2G /dev/urandom > "$work/big/big.bin"

# Prints the milliseconds from SIGINT to the process's end, for one run of CONFIG.
one_stop() {
  local config=$1 dst=$2
  rm -rf -- "$dst"
  mkdir -p -- "$dst"
  "$cli" --yes -q "$config" </dev/null >/dev/null 2>&1 &
  local pid=$!
  sleep 0.5
  local start end
  start=$(date +%s%N)
  kill -INT "$pid"
  wait "$pid" || true
  end=$(date +%s%N)
  echo $(( (end - start) / 1000000 ))
}

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

for workload in wide big; do
  printf 'COPYFROM=%s\nCOPYTO=%s\n' "$work/$workload" "$work/dst-$workload" > "$work/$workload.cfg"
  results=()
  for _ in $(seq "$rounds"); do
    results+=("$(one_stop "$work/$workload.cfg" "$work/dst-$workload")")
  done
  created=$(find "$work/dst-$workload" -mindepth 1 | wc -l)
  printf 'stop: %-5s SIGINT to exit, median of %d: %s ms (all: %s); left in the destination: %s\n' \
    "$workload" "$rounds" "$(printf '%s\n' "${results[@]}" | median)" "${results[*]}" "$created"
done
