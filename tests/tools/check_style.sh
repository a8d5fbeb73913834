#!/usr/bin/env bash
# tests/tools/check_style.sh BUILD_DIR: every C++ source formatted as .clang-format says, and
# clang-tidy (.clang-tidy) quiet on src/, using BUILD_DIR's compile_commands.json.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
clang-format --dry-run -Werror "${sources[@]}"

# run-clang-tidy prints a summary even when quiet; a finding is a line with "warning:" or
# "error:" in it.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
run-clang-tidy -quiet -p "$build" "$PWD/src/" >"$log" 2>&1 || true
if grep -E "(warning|error):" "$log"; then
  echo "clang-tidy is not quiet on src/" >&2
  exit 1
fi
echo "format and tidy: quiet on ${#sources[@]} sources"
