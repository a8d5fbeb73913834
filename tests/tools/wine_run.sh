#!/usr/bin/env bash
# tests/tools/wine_run.sh PREFIX PROGRAM [ARG...]: runs a Windows program in Wine, in the
# Wine prefix PREFIX, without Wine's own messages. The first start makes the prefix, one start
# at a time, and ends the programs that Wine started for it. Wine's server is started apart,
# kept for 30 s after the last program, and with it the programs Wine runs beside (services,
# explorer), their output on /dev/null: started by a program, they would hold that program's
# output open, and whoever reads it would wait for them to end. The program is Wine's process
# itself, so that a signal sent to this script's process reaches it; the time limit is the
# test's (CTest's TIMEOUT). The lock is never handed down (flock -o): the programs Wine runs
# beside would hold it for as long as they run.
set -euo pipefail
prefix=$1
shift
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
if [ ! -f "$prefix/.folixa-ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  flock -o "$prefix.lock" sh -c '
    [ -f "$WINEPREFIX/.folixa-ready" ] && exit 0
    wineboot --init >/dev/null 2>&1
    wineserver -k || true
    touch "$WINEPREFIX/.folixa-ready"'
fi
flock -o "$prefix.lock" sh -c '
  wineserver -p30 </dev/null >/dev/null 2>&1 || exit 0  # one runs already
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true'
exec wine "$@"
