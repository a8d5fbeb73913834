#!/usr/bin/env bash
# Lists what the Debian package in folder $2 installs and checks it against the sources in
# $1: every program named after them with its manual page, and its Spanish one where the
# sources have it, compressed reproducibly, the Spanish one found by `man -L es`; the
# documentation (the user's manual as built among it), the copyright file carrying LICENSE,
# the changelog of this version; and
# Depends computed with versions.
set -euo pipefail
src=$1 dir=$2
shift 2
programs=("$@")
deb=$(ls "$dir"/*.deb)
fail() { echo "$*"; exit 1; }
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
echo "$contents"
doc=./usr/share/doc/folixa
expected=("$doc/README.md" "$doc/LICENSE" "$doc/copyright" "$doc/changelog.gz"
          "$doc/examples/sitio/Makefile" "$doc/examples/sitio/macros.txt" "$doc/manual/index.html"
          "$doc/manual/estilo.css")
# The manual pages in the package, each with its source: man1/NAME.1.gz from man/NAME.1.
pages=()
for program in "${programs[@]}"; do
  expected+=("./usr/bin/$program")
  pages+=("man1/$program.1.gz:man/$program.1")
  [ ! -f "$src/man/es/$program.1" ] || pages+=("es/man1/$program.1.gz:man/es/$program.1")
done
for page in "${pages[@]}"; do
  expected+=("./usr/share/man/${page%%:*}")
done
for file in "${expected[@]}"; do
  grep -qx -- "$file" <<<"$contents" || fail "missing from the package: $file"
done
dpkg-deb -f "$deb" Package Version Depends

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
# gzip -9n: no file name and no time stamp in the header (flag byte 3, bytes 4 to 7).
gzip_is_reproducible() {
  local header
  header=$(od -An -tu1 -N8 "$1")
  read -r -a bytes <<<"$header"
  ((bytes[3] & 8)) && return 1
  [ "${bytes[4]}${bytes[5]}${bytes[6]}${bytes[7]}" = 0000 ]
}
for page in "${pages[@]}"; do
  installed=${page%%:*} source=${page#*:}
  zcat "$root/usr/share/man/$installed" | cmp -s - "$src/$source" || fail "$installed is not $source"
  gzip_is_reproducible "$root/usr/share/man/$installed" ||
    fail "$installed carries a name or a time stamp"
done
# man finds the Spanish pages under the package's manual folder.
if command -v man >/dev/null; then
  for program in "${programs[@]}"; do
    [ -f "$src/man/es/$program.1" ] || continue
    found=$(MANPATH=$root/usr/share/man man -L es -w "$program")
    [ "$found" = "$root/usr/share/man/es/man1/$program.1.gz" ] ||
      fail "man -L es $program finds ${found:-nothing}, not the Spanish page"
    MANPATH=$root/usr/share/man man -L es "$program" 2>/dev/null | grep -q '^NOMBRE$' ||
      fail "man -L es $program does not show the Spanish page"
  done
fi
gzip_is_reproducible "$root/$doc/changelog.gz" || fail "changelog.gz carries a name or a time stamp"
cmp -s "$root/$doc/LICENSE" "$src/LICENSE" || fail "the installed LICENSE is not LICENSE"

# The copyright file: machine-readable, and its licence paragraph is the text of LICENSE.
copyright=$root/$doc/copyright
format='Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/'
[ "$(head -1 "$copyright")" = "$format" ] || fail "copyright: not in the machine-readable format"
grep -qx 'License: Expat' "$copyright" || fail "copyright: no Expat (MIT) licence"
licence_text=$(sed -n '/^License: Expat$/,/^$/p' "$copyright" | sed '1d; /^$/d; s/^ //; s/^\.$//')
[ "$licence_text" = "$(sed '1,/^Copyright (c) /d' "$src/LICENSE" | sed '1{/^$/d}')" ] ||
  fail "copyright: the licence text is not that of LICENSE"
grep -q "^Copyright: $(sed -n 's/^Copyright (c) //p' "$src/LICENSE")\$" "$copyright" ||
  fail "copyright: not the copyright line of LICENSE"

# The changelog's latest entry is this version.
version=$(dpkg-deb -f "$deb" Version)
zcat "$root/$doc/changelog.gz" | head -1 | grep -q "^folixa ($version) " ||
  fail "changelog: the latest entry is not version $version"

# Depends as dpkg-shlibdeps writes them: not empty, every package with a version.
depends=$(dpkg-deb -f "$deb" Depends)
[ -n "$depends" ] || fail "no Depends"
tr ',|' '\n\n' <<<"$depends" | grep -v '(>= ' && fail "Depends without a version: $depends"
echo "package checks passed"
