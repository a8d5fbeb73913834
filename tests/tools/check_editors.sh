#!/usr/bin/env bash
# tests/tools/check_editors.sh vim|emacs FOLIXA_CHECK FOLIXA_DEPS: the findings of folixa-check
# and folixa-deps read by the editor itself, with its default patterns: Vim's quickfix list
# (:cgetfile, byte columns) and Emacs's compilation mode (display columns). Every finding
# leads to its file, its line and the character of its column ('@', after a tab and an
# accent); a page line echoed under a finding that reads like one ("a:1: b", "9:30: ...")
# never leads into a file, though a file of that name exists; and without the echoed lines
# the editor finds the findings alone.
set -euo pipefail
editor=$1 check=$2 deps=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf '#vorne file#\n@macro hora\n9:30\n@end macro\n' > m.txt
printf 'uno\n\tni\xc3\xb1o @cabeza; y\na:1: b @otra;\n<li>Lunes 9:30: apertura @hra;</li>\n' > p.txt
# What a wrong reading of the echoed lines would lead into.
printf 'x\n' > a
mkdir -p '<li>Lunes 9'

case $editor in
  vim) unit=byte ;;
  emacs) unit=display ;;
  *) echo "unknown editor: $editor"; exit 1 ;;
esac

# Where each entry the editor takes leads, one line each.
read_back() {
  case $editor in
    vim)
      vim -es -N -u NONE -i NONE --cmd "let g:errors='$1' | let g:result='read.txt'" \
        -S "$here/editors/findings.vim"
      cat read.txt
      ;;
    emacs)
      emacs --batch -Q -l "$here/editors/findings.el" "$1" 2>/dev/null | grep -v '^$'
      ;;
  esac
}
expected() {
  case $editor in
    vim) printf 'p.txt:%s:  @\n' 2 3 4 ;;
    emacs) printf 'p.txt:%s: warning @\n' 2 3 4 ;;
  esac
}

for program in check deps; do
  for caret in show no; do
    flags=("-fdiagnostics-column-unit=$unit" -fdiagnostics-show-caret)
    [ "$caret" = no ] && flags[1]=-fno-diagnostics-show-caret
    if [ "$program" = check ]; then
      "$check" "${flags[@]}" m.txt p.txt > out.txt || true
    else
      "$deps" "${flags[@]}" p.txt m.txt p.html 2> out.txt > /dev/null
    fi
    read_back out.txt > led.txt
    grep -v '^not a file: ' led.txt > into_files.txt || true
    diff <(expected) into_files.txt ||
      { echo "$editor, $program, caret $caret: the findings do not lead to their places"; cat out.txt; exit 1; }
    # Echoed lines may be taken for entries, but only ever with the gutter in the name.
    if grep '^not a file: ' led.txt | grep -v ' | ' | grep -q .; then
      echo "$editor, $program, caret $caret: an echoed line named a file:"; cat led.txt; exit 1
    fi
    if [ "$caret" = no ] && grep -q '^not a file: ' led.txt; then
      echo "$editor, $program: entries without the echoed lines:"; cat led.txt; exit 1
    fi
  done
done
echo "$editor reads the findings of folixa-check and folixa-deps at their places"
