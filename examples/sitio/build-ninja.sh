#!/bin/sh
# Writes build.ninja for the site in the working folder: macros.txt checked once, then every
# page of paginas/ expanded with it into $OUT/ (salida/ when unset), one folixa-deps run per
# page, whose make rule ninja reads back as the page's dependencies, and the files of
# estaticos/ copied there. Run it again after adding or removing a page or a static file.
#
#   sh build-ninja.sh && ninja
#
# FOLIXA_DEPS and FOLIXA_CHECK name the programs (folixa-deps and folixa-check on the PATH
# when unset).
set -eu
out=${OUT:-salida}
deps=${FOLIXA_DEPS:-folixa-deps}
check=${FOLIXA_CHECK:-folixa-check}

# A path as a ninja build line spells it.
ninja_path() { printf '%s' "$1" | sed 's/\$/$$/g; s/ /$ /g; s/:/$:/g'; }

{
  echo "# Written by build-ninja.sh: run it again after adding or removing a page."
  # The macro file's own findings, once, before any page; an error stops the build there.
  echo "rule check"
  printf '  command = %s $in && touch $out\n' "$(printf '%s' "$check" | sed 's/\$/$$/g')"
  echo '  description = folixa-check $in'
  echo "build $(ninja_path "$out/.macros.checked"): check macros.txt"
  echo "rule folixa"
  # The page's findings show as the build runs; a page with an error is left as it was.
  printf '  command = %s -fmacros-checked $in macros.txt $out > $out.d\n' \
    "$(printf '%s' "$deps" | sed 's/\$/$$/g')"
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
    echo "build $(ninja_path "$out/${name%.txt}.html"): folixa $(ninja_path "$page") |" \
      "macros.txt $(ninja_path "$out/.macros.checked")"
  done
} > build.ninja
