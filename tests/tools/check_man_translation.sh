#!/usr/bin/env bash
# tests/tools/check_man_translation.sh MAN_DIR PROGRAM...: every program has its manual page in
# MAN_DIR and its Spanish one in MAN_DIR/es, and the two are kept in step: the same sections and
# subsections in the same order (the usual sections under their Spanish names), the same
# options in the synopsis and in the options (in the order they first appear), the same
# program texts where the diagnostics or the console texts list them, the same literal blocks
# (.nf to .fi: examples, program output), no hyphenation of the Spanish one, and no groff
# warning in either.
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

# The program's own texts that DIAGNOSTICS or CONSOLE list, under either name: the bold parts
# of each .TP and .TQ tag, with a placeholder ("<>") where an italic part stands.
program_texts() {
  awk '
    function bold_parts(line,    macro, rest, n, i, c, quoted, arg, args, out, first_bold) {
      macro = line; sub(/ .*/, "", macro); rest = substr(line, length(macro) + 2)
      n = 0; arg = ""; quoted = 0; started = 0
      for (i = 1; i <= length(rest); i++) {
        c = substr(rest, i, 1)
        if (c == "\"") { quoted = !quoted; started = 1; continue }
        if (c == " " && !quoted) { if (started) { args[++n] = arg; arg = ""; started = 0 }; continue }
        arg = arg c; started = 1
      }
      if (started) args[++n] = arg
      if (macro == ".B") { out = rest; gsub(/"/, "", out) }
      else {
        first_bold = (macro == ".BI" || macro == ".BR") ? 1 : 0
        out = ""
        for (i = 1; i <= n; i++) out = out ((i % 2 == first_bold % 2) ? args[i] : "<>")
      }
      return out
    }
    /^\.SH/ { section = $0; tag = 0; next }
    /^\.T[PQ]/ { tag = 1; next }
    tag && section ~ /^\.SH +"?(DIAGNOSTICS|DIAGN.*STICOS|CONSOLE|CONSOLA)"?$/ { print bold_parts($0) }
    { tag = 0 }' "$1" | sed "$unaccent" | sed -E 's/\\fI([^\\]|\\[^f])*\\f[PRB]/<>/g'
}

# The literal blocks, each introduced by a line of its own.
literal_blocks() {
  awk '/^\.fi/ { on = 0 } on; /^\.nf/ { on = 1; print "-- block" }' "$1"
}

# Fails when what the English page shows as $2 differs from what the Spanish one shows as $3,
# with the difference; the extractions run first, so that one that fails stops the test.
compare() {
  local what=$1 english_text spanish_text
  english_text=$($2 "$english" "${4:-}")
  spanish_text=$($3 "$translated" "${5:-}")
  differences=$(diff <(echo "$english_text") <(echo "$spanish_text")) ||
    fail "$translated: $what differ from those of $english (< English, > Spanish):"$'\n'"$differences"
}

for program in "$@"; do
  english=$man_dir/$program.1 translated=$man_dir/es/$program.1
  [ -f "$english" ] || { fail "$program has no manual page: $english"; continue; }
  [ -f "$translated" ] || { fail "$program has no Spanish manual page: $translated"; continue; }

  english_list=$(headings "$english")
  translated_list=$(headings "$translated")
  mapfile -t english_headings <<<"$english_list"
  mapfile -t translated_headings <<<"$translated_list"
  [ -n "$english_list" ] || fail "$english: no headings found"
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

  compare "the options of SINOPSIS" options options '^SYNOPSIS$' '^SINOPSIS$'
  compare "the options of OPCIONES" options options '^OPTIONS$' '^OPCIONES$'
  compare "the program's texts listed" program_texts program_texts
  compare "the literal blocks (.nf to .fi)" literal_blocks literal_blocks

  # groff hyphenates with English patterns, which split Spanish words wrongly.
  grep -qx '\.nh' "$translated" || fail "$translated: hyphenation is not turned off (.nh)"

  for page in "$english" "$translated"; do
    warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || fail "$page: groff warns:"$'\n'"$warnings"
  done
done
[ $status -ne 0 ] || echo "the Spanish manual pages are in step with the English ones: $*"
exit $status
