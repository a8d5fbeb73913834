#!/usr/bin/env bash
# The manual pages render with no groff warning on a terminal (-Tutf8, as man shows them),
# mandoc's checks (-Tlint: its style notes too, such as source lines past 80 columns) are
# quiet on them where mandoc is installed, and they are plain ASCII: other characters are
# written as groff escapes (\['a], \('a), which every formatter reads alike, where raw bytes
# are read as UTF-8 or as Latin-1 depending on the tool.
set -euo pipefail
status=0
mandoc=$(command -v mandoc || true)
[ -n "$mandoc" ] || echo "mandoc is not installed: its checks are left out"
for page in "$@"; do
  warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "$page:"; echo "$warnings"; status=1
  fi
  if [ -n "$mandoc" ]; then
    notes=$("$mandoc" -Tlint "$page" 2>&1) || true
    if [ -n "$notes" ]; then
      echo "$notes"; status=1
    fi
  fi
  if LC_ALL=C grep -n '[^[:print:][:blank:]]' "$page"; then
    echo "$page: bytes outside ASCII on the lines above: write them as groff escapes"; status=1
  fi
done
exit $status
