#!/usr/bin/env bash
# Builds the example site with make, edits one included fragment and shows that exactly the
# pages including it are rebuilt; then that nothing is rebuilt without a change, and that
# editing the macro file rebuilds every page.
set -euo pipefail
site=$1 folixa=$2 deps=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$site" "$work/sitio"
cd "$work/sitio"
build() { make --no-print-directory -j4 FOLIXA="$folixa" FOLIXA_DEPS="$deps" OUT=out "$@"; }
rebuilt_since() { find out -name '*.html' -newer "$1" -printf '%f\n' | sort | tr '\n' ' '; }
expect() { [ "$2" = "$3" ] || { echo "$1: expected [$3], got [$2]"; exit 1; }; }

build >/dev/null
expect "first build" "$(ls out/*.html | xargs -n1 basename | sort | tr '\n' ' ')" \
  "acerca.html contacto.html index.html noticias.html "
grep -q 'webmaster@example.org' out/index.html || { echo "@@ not turned into @"; exit 1; }
grep -q '<title>Inicio - Sitio de ejemplo</title>' out/index.html

sleep 1; touch "$work/mark1"; sleep 1
build >/dev/null
expect "rebuild with no change" "$(rebuilt_since "$work/mark1")" ""

printf '<li>Otra noticia.</li>\r\n' >> fragmentos/novedades.html
build >/dev/null
expect "after editing novedades.html" "$(rebuilt_since "$work/mark1")" "index.html noticias.html "
grep -q 'Otra noticia' out/index.html && grep -q 'Otra noticia' out/noticias.html

sleep 1; touch "$work/mark2"; sleep 1
printf '\r\n' >> macros.txt
build >/dev/null
expect "after editing macros.txt" "$(rebuilt_since "$work/mark2")" \
  "acerca.html contacto.html index.html noticias.html "
echo "site rebuilds exactly what changed"
