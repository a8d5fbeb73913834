#!/usr/bin/env bash
# The manual pages render with no groff warning, and are plain ASCII: other characters are
# written as groff escapes (\['a], \('a), which every formatter reads alike, where raw bytes
# are read as UTF-8 or as Latin-1 depending on the tool.
set -euo pipefail
status=0
for page in "$@"; do
  warnings=$(groff -man -ww -z "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "$page:"; echo "$warnings"; status=1
  fi
  if LC_ALL=C grep -n '[^[:print:][:blank:]]' "$page"; then
    echo "$page: bytes outside ASCII on the lines above: write them as groff escapes"; status=1
  fi
done
exit $status
