#!/usr/bin/env bash
# tests/tools/npm_test.sh FOLDER NODE COMMAND [ARG...]: runs COMMAND once `npm ci` has
# installed the packages of FOLDER; without node or those packages it says what is missing
# and exits with 77, on which the test is reported as skipped.
set -euo pipefail
folder=$1 node=$2
shift 2
if [ ! -x "$node" ]; then
  echo "skipped: node is not installed"
  exit 77
fi
if [ ! -d "$folder/node_modules" ]; then
  echo "skipped: the packages are not installed (npm ci --no-audit --no-fund in $folder)"
  exit 77
fi
exec "$@"
