#!/usr/bin/env bash
# Sets everything up, checks the format, builds and runs every test. With no arguments
# it runs the release build, the build with AddressSanitizer and
# UndefinedBehaviorSanitizer, the build with ThreadSanitizer, and the clang build with
# its thread-safety analysis and clang-tidy; name presets to run fewer, e.g.
# scripts/test.sh release
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/check-format.sh

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(release debug tsan clang)

# Prints how many tests CTest skipped (tests that cannot run here, such as those that
# mount file systems without root or /dev/fuse), each with the reason it printed.
report_skipped() { # junit-file preset
  local n
  n=$(grep -c '<skipped' "$1" || true)
  echo "=== $2: $n tests skipped"
  awk '
    /<testcase / { match($0, /name="[^"]*"/); name = substr($0, RSTART + 6, RLENGTH - 7)
                   skipped = 0; reason = "" }
    /<skipped/ { skipped = 1 }
    /skip: / && reason == "" { reason = $0; sub(/.*skip: /, "", reason) }
    /<\/testcase>/ && skipped { print "    " name ": " (reason == "" ? "skipped" : reason) }
  ' "$1"
}

for preset in "${presets[@]}"; do
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  status=0
  ctest --preset "$preset" --output-junit "$PWD/build/$preset/ctest-results.xml" || status=$?
  report_skipped "build/$preset/ctest-results.xml" "$preset"
  [ "$status" -eq 0 ] || exit "$status"
  if [ "$preset" = clang ]; then
    echo "=== clang-tidy"
    bash scripts/tidy.sh "build/$preset"
  fi
done
