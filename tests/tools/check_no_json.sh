#!/usr/bin/env bash
# tests/tools/check_no_json.sh CXX SRC FILE...: none of the FILEs (under SRC) includes the JSON
# library, directly or through another header: only folixa-lsp's protocol layer knows JSON,
# and every feature takes and gives plain records.
set -euo pipefail
cxx=$1 src=$2
shift 2
status=0
for file in "$@"; do
  if "$cxx" -std=c++20 -I"$src" -M "$src/$file" | grep -q 'nlohmann'; then
    echo "$file includes the JSON library:"
    "$cxx" -std=c++20 -I"$src" -H -fsyntax-only "$src/$file" 2>&1 | grep -B3 -m1 nlohmann || true
    status=1
  fi
done
exit $status
