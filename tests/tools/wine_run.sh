#!/usr/bin/env bash
# tests/tools/wine_run.sh PREFIX PROGRAM [ARG...]: runs a Windows program in Wine, in the
# Wine prefix PREFIX (made on first use, one start at a time), without Wine's own messages,
# and ends it after FOLIXA_WINE_LIMIT seconds (120 when unset). The exit status is the
# program's, its low eight bits as Wine passes it on; 124 when the limit ended it.
set -euo pipefail
prefix=$1
shift
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$(dirname "$prefix")"
  # The first start makes the prefix; those that come meanwhile wait for it.
  flock "$prefix.lock" sh -c '[ -f "$WINEPREFIX/system.reg" ] || wineboot --init >/dev/null 2>&1'
fi
exec timeout --kill-after=5 "${FOLIXA_WINE_LIMIT:-120}" wine "$@"
