#!/usr/bin/env bash
# Checks that every C++ file of the project is formatted as .clang-format says, by
# Debian 12's clang-format (version 14): other versions format some constructs
# differently. With --fix it formats them instead.
set -euo pipefail
cd "$(dirname "$0")/.."

format=clang-format-14
if ! command -v "$format" >/dev/null 2>&1; then
  echo "check-format: $format is missing (scripts/setup.sh installs it)" >&2
  exit 2
fi
mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  "$format" -i -- "${files[@]}"
  exit 0
fi
if ! "$format" --dry-run --Werror -- "${files[@]}"; then
  echo "check-format: the files above differ from .clang-format; run: bash scripts/check-format.sh --fix" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted as .clang-format says"
