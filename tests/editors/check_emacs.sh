#!/usr/bin/env bash
# Emacs in batch mode, with eglot (Debian's elpa-eglot) and the set-up lines of the manual
# page, on a copy of the example site.
set -euo pipefail
server=$1 site=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$site" "$work/sitio"
cd "$work/sitio"
git init -q .
PATH=$(dirname "$server"):$PATH timeout 120 emacs --batch --no-init-file -l "$here/emacs_session.el" 2>&1 |
  grep -v '^Loading'
