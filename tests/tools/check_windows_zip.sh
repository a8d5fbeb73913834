#!/usr/bin/env bash
# tests/tools/check_windows_zip.sh BUILD SOURCES PREFIX NATIVE: the Windows release
# archive of build folder BUILD, made with `cpack -G ZIP`, holds the five programs, the README,
# the licence, the manual pages as HTML and the example site with build.cmd; the programs import
# only DLLs of Windows's own and run from the unpacked folder with no other file, in Wine
# (prefix PREFIX); and build.cmd builds the example site byte for byte as make does with the
# native folixa-deps and folixa-check of build folder NATIVE, SOURCE_DATE_EPOCH set.
set -euo pipefail
build=$1 src=$2 prefix=$3 native=$4
fail() { echo "$*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack -G ZIP --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null
zip=$(ls "$work"/package/folixa-*-win64.zip)
echo "$(basename "$zip"): $(stat -c %s "$zip") bytes"
unzip -q "$zip" -d "$work/unpacked"
root=$(ls -d "$work"/unpacked/folixa-*-win64)
programs=(folixa folixa-deps folixa-check folixa-serve folixa-lsp)
expected=(README.md LICENSE sitio/build.cmd sitio/Makefile sitio/macros.txt sitio/paginas/index.txt)
for program in "${programs[@]}"; do
  expected+=("$program.exe" "man/$program.html" "man/es/$program.html")
done
for file in "${expected[@]}"; do
  [ -f "$root/$file" ] || fail "missing from the archive: $file"
done
[ ! -e "$root/sitio/salida" ] || fail "the archive holds a built site"

# Linked statically: nothing but the system's DLLs, and the PE linker's hardening.
for program in "${programs[@]}"; do
  dump=$(x86_64-w64-mingw32-objdump -p "$root/$program.exe")
  imports=$(grep 'DLL Name:' <<<"$dump" | awk '{print $3}' | sort -u | tr '\n' ' ')
  for dll in $imports; do
    case ${dll,,} in
      kernel32.dll | msvcrt.dll | advapi32.dll | bcrypt.dll | ws2_32.dll | api-ms-win-*) ;;
      *) fail "$program.exe imports $dll" ;;
    esac
  done
  for flag in HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT; do
    grep -q "$flag" <<<"$dump" || fail "$program.exe is linked without $flag"
  done
  echo "$program.exe: $(stat -c %s "$root/$program.exe") bytes, imports $imports"
done

# Run from the unpacked folder, with no other file beside them.
run() { "$src/tests/tools/wine_run.sh" "$prefix" "$@"; }
out=$(cd "$work" && run "$root/folixa.exe" || true)
grep -q 'Folixa (Html Dovive)' <<<"$out" || fail "folixa.exe does not run: $out"
for program in folixa-deps folixa-check folixa-serve folixa-lsp; do
  version=$(cd "$work" && run "$root/$program.exe" --version 2>&1)
  grep -q "$program" <<<"$version" || fail "$program.exe --version: $version"
done

# The example site with build.cmd, in Wine, and with make and the native folixa-deps.
export SOURCE_DATE_EPOCH=946684800
cp -R "$root/sitio" "$work/windows-site"
# Z: is the host's root in Wine; WINEPATH goes before Wine's PATH.
(cd "$work/windows-site" && WINEPATH="Z:$root" run cmd /c build.cmd) || fail "build.cmd failed"
cp -R "$src/examples/sitio" "$work/linux-site"
rm -rf "$work/linux-site/salida"
make --no-print-directory -s -C "$work/linux-site" FOLIXA_DEPS="$native/folixa-deps" \
  FOLIXA_CHECK="$native/folixa-check" >/dev/null
for page in "$work"/linux-site/salida/*; do
  name=$(basename "$page")
  case $name in *.d) continue ;; esac
  cmp "$page" "$work/windows-site/salida/$name" || fail "salida/$name differs from the Linux build's"
done
echo "build.cmd built the example site as make does: $(ls "$work/windows-site/salida" | grep -vc '\.d$') files"
