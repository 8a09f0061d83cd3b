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

for preset in "${presets[@]}"; do
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
  if [ "$preset" = clang ]; then
    echo "=== clang-tidy"
    bash scripts/tidy.sh "build/$preset"
  fi
done
