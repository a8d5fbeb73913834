#!/usr/bin/env bash
# tests/tools/check_man_translation.sh MAN_DIR PROGRAM...: every program has its manual page in
# MAN_DIR and its Spanish one in MAN_DIR/es, and the two are kept in step: the same sections and
# subsections in the same order (the usual sections under their Spanish names), the same
# options in the synopsis and in the options (in the order they first appear), the same
# literal blocks (.nf to .fi: examples, program output), no hyphenation of the Spanish one, and
# no groff warning in either.
set -euo pipefail
man_dir=$1
shift
status=0
fail() { echo "$*"; status=1; }

# The usual sections of a manual page, as Spanish pages name them.
declare -A spanish=(
  [NAME]=NOMBRE [SYNOPSIS]=SINOPSIS [DESCRIPTION]=DESCRIPCIÓN [OPTIONS]=OPCIONES
  [ENVIRONMENT]=ENTORNO [FILES]=FICHEROS [DIAGNOSTICS]=DIAGNÓSTICOS
  [EXIT STATUS]="ESTADO DE SALIDA" [EXAMPLES]=EJEMPLOS [EXAMPLE]=EJEMPLO
  [SEE ALSO]="VÉASE TAMBIÉN" [SECURITY]=SEGURIDAD [SIGNALS]=SEÑALES
)

# groff's accents as the characters they write, in either spelling (\('a or \['a]).
unaccent=
for pair in \'a:á \'e:é \'i:í \'o:ó \'u:ú \'A:Á \'E:É \'I:Í \'O:Ó \'U:Ú ~n:ñ ~N:Ñ :u:ü :U:Ü; do
  glyph=${pair%:*} char=${pair##*:}
  unaccent+="s/\\\\($glyph/$char/g; s/\\\\\\[$glyph\\]/$char/g; "
done

# "SH NAME" for every .SH and .SS heading, quotes dropped and accents written out.
headings() {
  sed -n 's/^\.\(S[HS]\) *\(.*\)$/\1 \2/p' "$1" | sed "s/\"//g; $unaccent"
}

# The options named in a section (SYNOPSIS or OPTIONS, under either name), in the order they
# first appear: on the font macro lines that set options in bold and on .TP tag lines.
options() {
  awk -v wanted="$2" '
    /^\.SH/ { heading = $0; sub(/^\.SH +"?/, "", heading); sub(/"$/, "", heading)
              section = heading; next }
    /^\.TP/ { tag = 1; next }
    section ~ wanted && (tag || /^\.(B|BR|BI|RB|IB)( |$)/) {
      line = $0; gsub(/\\-/, "-", line)
      while (match(line, /(^|[^[:alnum:]_-])--?[[:alpha:]][[:alnum:]]*(-[[:alnum:]]+)*(=[[:alnum:]]*)?|(^|[ "])--( |"|$)/)) {
        option = substr(line, RSTART, RLENGTH)
        line = substr(line, RSTART + RLENGTH)
        sub(/^[^-]*/, "", option); sub(/[ "]$/, "", option)
        if (!(option in seen)) { seen[option] = 1; print option }
      }
    }
    { tag = 0 }' "$1"
}

# The literal blocks, each introduced by a line of its own.
literal_blocks() {
  awk '/^\.fi/ { on = 0 } on; /^\.nf/ { on = 1; print "-- block" }' "$1"
}

for program in "$@"; do
  english=$man_dir/$program.1 translated=$man_dir/es/$program.1
  [ -f "$english" ] || { fail "$program has no manual page: $english"; continue; }
  [ -f "$translated" ] || { fail "$program has no Spanish manual page: $translated"; continue; }

  mapfile -t english_headings < <(headings "$english")
  mapfile -t translated_headings < <(headings "$translated")
  [ ${#english_headings[@]} -gt 0 ] || fail "$english: no headings found"
  [ ${#english_headings[@]} -eq ${#translated_headings[@]} ] ||
    fail "$translated: ${#translated_headings[@]} headings, $english has ${#english_headings[@]}"
  for i in "${!english_headings[@]}"; do
    theirs=${english_headings[$i]} ours=${translated_headings[$i]:-}
    expected=${spanish[${theirs#S? }]:-}
    if [ "${ours%% *}" != "${theirs%% *}" ] ||
       { [ -n "$expected" ] && [ "${ours#S? }" != "$expected" ]; }; then
      fail "$translated: heading $((i + 1)) is '${ours:-none}' where $english has '$theirs'${expected:+ ('${theirs%% *} $expected' in Spanish)}"
    fi
  done

  for section in SYNOPSIS:SINOPSIS OPTIONS:OPCIONES; do
    differences=$(diff <(options "$english" "^${section%:*}\$") \
                       <(options "$translated" "^${section#*:}\$")) ||
      fail "$translated: the options of ${section#*:} differ from those of ${section%:*} in $english" \
           "(< English, > Spanish):"$'\n'"$differences"
  done

  differences=$(diff <(literal_blocks "$english") <(literal_blocks "$translated")) ||
    fail "$translated: the literal blocks (.nf to .fi) differ from those of $english:"$'\n'"$differences"

  # groff hyphenates with English patterns, which split Spanish words wrongly.
  grep -qx '\.nh' "$translated" || fail "$translated: hyphenation is not turned off (.nh)"

  for page in "$english" "$translated"; do
    warnings=$(groff -man -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || fail "$page: groff warns:"$'\n'"$warnings"
  done
done
[ $status -ne 0 ] || echo "the Spanish manual pages are in step with the English ones: $*"
exit $status
