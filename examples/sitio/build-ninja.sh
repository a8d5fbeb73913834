#!/bin/sh
# Writes build.ninja for the site in the working folder: every page of paginas/ expanded
# with macros.txt into $OUT/ (salida/ when unset), one folixa-deps run per page, whose make
# rule ninja reads back as the page's dependencies, and the files of estaticos/ copied
# there. Run it again after adding or removing a page or a static file.
#
#   sh build-ninja.sh && ninja
#
# FOLIXA_DEPS names the program (folixa-deps on the PATH when unset).
set -eu
out=${OUT:-salida}
deps=${FOLIXA_DEPS:-folixa-deps}

# A path as a ninja build line spells it.
ninja_path() { printf '%s' "$1" | sed 's/\$/$$/g; s/ /$ /g; s/:/$:/g'; }

{
  echo "# Written by build-ninja.sh: run it again after adding or removing a page."
  echo "rule folixa"
  # The page's findings show as the build runs; a page whose run fails is deleted, as make's
  # .DELETE_ON_ERROR does.
  printf '  command = %s $in macros.txt $out > $out.d' "$(printf '%s' "$deps" | sed 's/\$/$$/g')"
  echo ' || { rm -f $out; exit 1; }'
  echo '  depfile = $out.d'
  echo '  deps = gcc'
  echo '  description = folixa $in -> $out'
  echo "rule copy"
  echo '  command = cp $in $out'
  echo '  description = cp $in -> $out'
  for file in estaticos/*; do
    [ -e "$file" ] || continue
    echo "build $(ninja_path "$out/${file#estaticos/}"): copy $(ninja_path "$file")"
  done
  for page in paginas/*.txt; do
    [ -e "$page" ] || continue
    name=${page#paginas/}
    echo "build $(ninja_path "$out/${name%.txt}.html"): folixa $(ninja_path "$page") | macros.txt"
  done
} > build.ninja
