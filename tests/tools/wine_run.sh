#!/usr/bin/env bash
# tests/tools/wine_run.sh PREFIX PROGRAM [ARG...]: runs a Windows program in Wine, in the
# Wine prefix PREFIX, without Wine's own messages. The first start makes the prefix, one start
# at a time, and ends the programs that Wine started for it. Wine's server is started apart,
# its output on /dev/null, and kept for 30 s after the last program: started by a program, it
# would hold that program's output open, and whoever reads it would wait for the server to
# end. The program is Wine's process itself, so that a signal sent to this script's process
# reaches it; the time limit is the test's (CTest's TIMEOUT).
set -euo pipefail
prefix=$1
shift
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
if [ ! -f "$prefix/.folixa-ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  flock "$prefix.lock" sh -c '
    [ -f "$WINEPREFIX/.folixa-ready" ] && exit 0
    wineboot --init >/dev/null 2>&1
    wineserver -k || true
    touch "$WINEPREFIX/.folixa-ready"'
fi
wineserver -p30 </dev/null >/dev/null 2>&1 || true  # nothing when one is running already
exec wine "$@"
