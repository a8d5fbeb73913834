#!/usr/bin/env bash
# tests/tools/wine_run.sh PREFIX PROGRAM [ARG...]: runs a Windows program in Wine, in the
# Wine prefix PREFIX, without Wine's own messages. The first start makes the prefix, one start
# at a time, and waits until Wine has settled in it (a process that starts while Wine still
# sets its prefix up may never end). The program is Wine's process itself, so that a signal
# sent to this script's process reaches it; the time limit is the test's (CTest's TIMEOUT).
set -euo pipefail
prefix=$1
shift
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
if [ ! -f "$prefix/.folixa-ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  flock "$prefix.lock" sh -c '
    [ -f "$WINEPREFIX/.folixa-ready" ] && exit 0
    wineboot --init >/dev/null 2>&1
    timeout 120 wineserver --wait || true
    touch "$WINEPREFIX/.folixa-ready"'
fi
exec wine "$@"
