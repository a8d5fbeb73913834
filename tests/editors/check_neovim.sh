#!/usr/bin/env bash
# Neovim headless, with its built-in LSP client and neovim_session.lua, on a copy of the
# example site: the session must pass, and after :wa the rename must be on disk.
set -euo pipefail
server=$1 site=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$site" "$work/sitio"
cd "$work/sitio"
FOLIXA_LSP=$server SITE=$work/sitio timeout 120 nvim --headless --clean -u NONE -i NONE \
  -c "luafile $here/neovim_session.lua" -c "cquit 2"
fail() { echo "after :wa: $*"; exit 1; }
tr -d '\r' <macros.txt | grep -qx '@macro vinculo' || fail "macros.txt does not define vinculo"
grep -q '@vinculo{' paginas/index.txt || fail "index.txt does not invoke vinculo"
grep -q '@vinculo{' paginas/noticias.txt || fail "noticias.txt (never opened) does not invoke vinculo"
if grep -rq '@enlace' paginas macros.txt; then fail "enlace is left somewhere"; fi
echo "neovim session passed"
