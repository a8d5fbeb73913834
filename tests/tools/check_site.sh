#!/usr/bin/env bash
# Builds the example site in a copy, one of three ways, and shows that each build does exactly
# the work an edit calls for:
#   make    the example's Makefile;
#   ninja   the build.ninja that the example's build-ninja.sh writes;
#   manual  the Makefile of the user's manual (docs/Makefile), which its page "Building a
#           site" shows, run as a plain `make -j` with folixa-deps on the PATH; the manual
#           page of folixa-deps must show the same one.
# Then: a clean build prints nothing (make) and the static files are copied; nothing is
# rebuilt without a change; editing a fragment rebuilds the pages including it; editing the
# macro file rebuilds every page; a mistake in a body that every page reaches is said once,
# by the check of the macro file; deleting a fragment and the lines including it still
# builds; a page that names a missing fragment fails with the finding, stays as it was, and
# is built again once the fragment exists; a page whose run fails is left out, shows why, and
# is run again by the next build.
set -euo pipefail
# No file of the build may grow past 64 MiB (in blocks of 1 KiB): a fault that makes a run
# write without bound fails the test rather than filling the disk.
ulimit -f 65536
way=$1 site=$2 deps=$3 makefile=${4:+$(realpath "$4")} manpage=${5:+$(realpath "$5")}
check=$(dirname "$deps")/folixa-check
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'echo "$0: failed at line $LINENO"' ERR
cp -r "$site" "$work/sitio"
cd "$work/sitio"

# The manual page's: its first .nf block after "A Makefile", unescaped.
man_snippet() {
  awk '/^A Makefile/ { seen = 1 } seen && /^\.fi$/ { exit } on; seen && /^\.nf$/ { on = 1 }' "$1" |
    sed 's/\\-/-/g; s/^\\&//'
}

case $way in
  make)
    out=out
    run_build() {
      make --no-print-directory -j4 FOLIXA_DEPS="$deps" FOLIXA_CHECK="$check" OUT=out "$@"
    }
    nothing_to_do() { make -q FOLIXA_DEPS="$deps" FOLIXA_CHECK="$check" OUT=out; }
    keep_going=-k
    ;;
  ninja)
    out=out
    OUT=out FOLIXA_DEPS="$deps" FOLIXA_CHECK="$check" sh build-ninja.sh
    run_build() { ninja "$@"; }
    nothing_to_do() { ninja -n | grep -qx 'ninja: no work to do.'; }
    keep_going="-k 0"
    ;;
  manual)
    out=salida
    cp "$makefile" Makefile
    diff Makefile <(man_snippet "$manpage") || { echo "the manual page's Makefile differs"; exit 1; }
    rm build-ninja.sh
    export PATH="$(dirname "$deps"):$PATH"
    run_build() { make -j "$@"; }
    nothing_to_do() { make -q; }
    keep_going=-k
    ;;
  *) echo "unknown way: $way"; exit 1 ;;
esac

# A build that must succeed; what it printed is shown when it does not.
build() { run_build >"$work/build.log" 2>&1 || { cat "$work/build.log"; return 1; }; }
pages() { find "$out" -name '*.html' -printf '%f\n' | sort | tr '\n' ' '; }
rebuilt_since() { find "$out" -name '*.html' -newer "$1" -printf '%f\n' | sort | tr '\n' ' '; }
expect() { [ "$2" = "$3" ] || { echo "$1: expected [$3], got [$2]"; exit 1; }; }
mark() { sleep 1; touch "$work/$1"; sleep 1; }
all_pages="acerca.html contacto.html index.html noticias.html "

build
expect "first build" "$(pages)" "$all_pages"
if [ "$way" != ninja ]; then
  [ ! -s "$work/build.log" ] || { echo "a clean build printed:"; cat "$work/build.log"; exit 1; }
fi
[ -f "$out/estilo.css" ] || { echo "the stylesheet was not copied"; exit 1; }
grep -q 'webmaster@example.org' "$out/index.html" || { echo "@@ not turned into @"; exit 1; }
grep -q '<title>Inicio - Sitio de ejemplo</title>' "$out/index.html"
grep -q 'Calle Mayor' "$out/contacto.html"

if [ "$way" = manual ]; then
  # Once the .d files exist, a plain `make -j` still builds every page, not just the first.
  rm "$out"/*.html
  build
  expect "build with the .d files there" "$(pages)" "$all_pages"
fi

mark mark1
build
nothing_to_do || { echo "a second build leaves work to do"; exit 1; }
expect "rebuild with no change" "$(rebuilt_since "$work/mark1")" ""

printf '<li>Otra noticia.</li>\r\n' >> fragmentos/novedades.html
build
expect "after editing novedades.html" "$(rebuilt_since "$work/mark1")" "index.html noticias.html "
grep -q 'Otra noticia' "$out/index.html" && grep -q 'Otra noticia' "$out/noticias.html"

mark mark2
printf '\r\n' >> macros.txt
build
expect "after editing macros.txt" "$(rebuilt_since "$work/mark2")" "$all_pages"

# A mistake in a body that every page reaches: said once, by the check of the macro file,
# however many pages reach it; the pages are built all the same, as it is a warning.
cp macros.txt "$work/macros.txt"
sed -i 's/^@end macro\r$/@olvidada;\r\n@end macro\r/' macros.txt
build
said=$(grep -c "warning: 'olvidada' no es ninguna macro" "$work/build.log" || true)
macros=$(grep -c '^@macro ' macros.txt)
expect "how often a body's mistake is said" "$said" "$macros"
expect "pages built with a body's warning" "$(pages)" "$all_pages"
cp "$work/macros.txt" macros.txt
build

# The pages that included the deleted fragment are rebuilt, as their sources changed.
mark mark3
rm fragmentos/direccion.html
sed -i '/fragmentos\/direccion\.html/d' $(grep -l 'fragmentos/direccion\.html' paginas/*.txt)
build
expect "after deleting direccion.html" "$(rebuilt_since "$work/mark3")" "contacto.html "
if grep -q 'Calle Mayor' "$out/contacto.html"; then echo "direccion.html still there"; exit 1; fi
nothing_to_do || { echo "work left to do after deleting direccion.html"; exit 1; }

# A fragment named before it exists: an error, shown with its page and place; the page
# fails and stays as it was, and is built again once the fragment is there.
cp "$out/acerca.html" "$work/acerca.html"
printf '@fichero{fragmentos/nuevo.html}\r\n' >> paginas/acerca.txt
if run_build >"$work/build.log" 2>&1; then echo "a page with a missing fragment built"; exit 1; fi
grep -q "^paginas/acerca.txt:[0-9]*:1: error: no se puede incluir 'fragmentos/nuevo.html': no existe" \
  "$work/build.log" || { echo "the missing fragment was not shown:"; cat "$work/build.log"; exit 1; }
cmp -s "$out/acerca.html" "$work/acerca.html" || { echo "the failed page was touched"; exit 1; }
# Created later than the page was written, as make tells files apart by their times (the
# system keeps them to a few milliseconds).
mark mark4
printf '<p>Nuevo fragmento.</p>\r\n' > fragmentos/nuevo.html
build
expect "once nuevo.html exists" "$(rebuilt_since "$work/mark4")" "acerca.html "
grep -q 'Nuevo fragmento' "$out/acerca.html" || { echo "acerca.html not rebuilt"; exit 1; }
nothing_to_do || { echo "work left to do once the fragment exists"; exit 1; }

# A page whose run stops is not left half written, and the next build runs it again.
printf '@macro bucle\r\n@bucle;\r\n@end macro\r\n' >> macros.txt
printf '<p>Antes</p>\r\n@bucle;\r\n' > paginas/mala.txt
if [ "$way" = ninja ]; then OUT=out FOLIXA_DEPS="$deps" FOLIXA_CHECK="$check" sh build-ninja.sh; fi
for attempt in 1 2; do
  # shellcheck disable=SC2086
  if run_build $keep_going >"$work/failed.log" 2>&1; then
    echo "build $attempt of a failing page succeeded"; exit 1
  fi
  grep -q "error: recursión infinita: bucle > bucle" "$work/failed.log" ||
    { echo "the recursion was not shown:"; cat "$work/failed.log"; exit 1; }
  expect "after failing build $attempt" "$(pages)" "$all_pages"
done
echo "the $way build rebuilds exactly what changed"
