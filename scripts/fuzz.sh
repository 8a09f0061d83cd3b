#!/usr/bin/env bash
# Runs every fuzz target for longer than the test command does: SECONDS each (default
# 300), in the clang build, keeping what they find in build/clang/tests/fuzz/work/.
# Prints, per target, the inputs tried, the inputs per second and any crash.
#   bash scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-300}"
bash scripts/setup.sh
cmake --preset clang >/dev/null
cmake --build --preset clang --target FuzzParseConfig FuzzJobDocument FuzzMatchPattern FuzzUpdateAnswer FuzzMinisign

status=0
for target in FuzzParseConfig FuzzJobDocument FuzzMatchPattern FuzzUpdateAnswer FuzzMinisign; do
  work="build/clang/tests/fuzz/work/$target"
  mkdir -p "$work"
  log="$work.log"
  echo "=== $target, $seconds s"
  if ! "build/clang/tests/fuzz/$target" -max_total_time="$seconds" -max_len=4096 \
       -print_final_stats=1 -artifact_prefix="$work/" "$work" "tests/fuzz/corpus/$target" \
       >"$log" 2>&1; then
    status=1
    grep -E "ERROR|SUMMARY|Test unit written" "$log" || tail -20 "$log"
  fi
  grep -E "stat::number_of_executed_units|stat::average_exec_per_sec|stat::new_units_added" "$log"
done
exit $status
