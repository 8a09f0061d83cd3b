#!/usr/bin/env bash
# Runs clang-tidy (Debian's version 14) with the checks of .clang-tidy over every source
# file of the project, using the compile database of a configured build (default: the
# clang preset's). Any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/clang}"
if [ ! -f "$build/compile_commands.json" ]; then
  echo "tidy: no compile database in $build; configure it first (cmake --preset clang)" >&2
  exit 2
fi
# Only the project's own files: the build folder's generated sources are left out.
files="^$PWD/(app|bench|cli|config|engine|platform|tests|ui|update)/"
run-clang-tidy-14 -p "$build" -quiet -j "$(nproc)" -header-filter="$files" "$files"
