// Every text that folixa-check and folixa-deps print, in one place: the programs that speak
// as a compiler. Unlike folixa's console, they write UTF-8 with LF line ends for terminals,
// editors and CI logs: the place, the severity keyword in English (which those readers look
// for), then a Spanish text that says what happened and what to do. Names and lines from the
// files arrive here already made printable.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "textio/files.h"

namespace folixa::check_messages {

// help() of folixa-check spells these three keywords again by hand, and its -Werror line names
// "warning", so a change here needs the same change there.
inline constexpr std::string_view kError = "error";
inline constexpr std::string_view kWarning = "warning";
inline constexpr std::string_view kNote = "note";

// The options of the programs that print findings, as their help shows them, after the line
// of -Werror, which each says in its own words.
inline constexpr std::string_view kDiagnosticOptionsHelp =
    "  -fdiagnostics-column-unit=display las columnas cuentan caracteres, y un tabulador\n"
    "                                    llega al siguiente múltiplo de 8 (así por omisión)\n"
    "  -fdiagnostics-column-unit=byte    las columnas cuentan bytes\n"
    "  -fno-diagnostics-show-caret       no muestra la línea ni la marca bajo la columna\n"
    "  -fdiagnostics-parseable-fixits    tras cada hallazgo, sus arreglos como los escribe GCC:\n"
    "                                    fix-it:\"FICHERO\":{LÍNEA:COL-LÍNEA:COL}:\"TEXTO\"\n"
    "  --help                            muestra esta ayuda\n"
    "  --version                         muestra la versión\n";

// Ends in its own newline, so it can be printed alone or open help(), which adds a further newline
// to leave a blank line below it.
inline constexpr std::string_view kUsage = "uso: folixa-check [OPCIÓN...] MACROS [PÁGINA...]\n";
// The first operand is made a std::string because a string_view has no + with a literal. The
// neighbouring literals are joined by the compiler before any + runs, so the block up to
// kDiagnosticOptionsHelp is a single append. That shared part is wrapped for the same reason and
// ends in a newline, which makes the "\n" after it a blank line.
inline std::string help() {
  return std::string(kUsage) +
         "\n"
         "Comprueba el fichero de macros MACROS y después cada PÁGINA contra él, como folixa\n"
         "las expandiría, sin escribir ningún fichero. Cada hallazgo sale en la salida estándar\n"
         "como FICHERO:LÍNEA:COLUMNA: error|warning|note: TEXTO, con su línea debajo.\n"
         "\n"
         "  -Werror                           los avisos (warning) también cuentan como errores\n" +
         std::string(kDiagnosticOptionsHelp) +
         "\n"
         "Estado de salida: 0 sin errores, 1 con algún error, 2 si la orden está mal escrita.\n";
}
inline std::string version(std::string_view number) {
  return "folixa-check " + std::string(number) + "\n";
}
// A complete line for the command's own errors: program name in front, newline at the end. The
// texts of findings further down have neither, since place and severity go before them.
inline std::string unknown_option(std::string_view option) {
  return "folixa-check: opción desconocida: " + std::string(option) + "\n";
}
inline std::string bad_option_value(std::string_view option) {
  return "folixa-check: valor no válido en la opción: " + std::string(option) + "\n";
}
// The same as folixa's report, in UTF-8.
inline std::string invalid_source_date_epoch(std::string_view value) {
  return "folixa-check: SOURCE_DATE_EPOCH no es válida: " + std::string(value) + "\n";
}
// A constant rather than a function, so no string has to be built for it at the moment when memory
// has run out.
inline constexpr std::string_view kNoMemory = "folixa-check: no hay memoria\n";
inline constexpr std::string_view kMissingMacroFile = "folixa-check: falta el fichero de macros\n";

// folixa-deps: folixa's run, with findings in place of folixa's console.
namespace deps {
// Inside this namespace the short names (kUsage, help, version, kNoMemory and others) hide those
// of folixa-check, while kDiagnosticOptionsHelp is still found in the enclosing one. Code outside
// must write deps:: or it gets the other program's text.
inline constexpr std::string_view kUsage = "uso: folixa-deps [OPCIÓN...] ORIGEN MACROS DESTINO\n";
// Built like folixa-check's help, with deps::kUsage at its head. The exit states described at the
// end depend on -Werror and -fpermissive, so a change in how those options act must be carried
// into this text as well.
inline std::string help() {
  return std::string(kUsage) +
         "\n"
         "Escribe DESTINO como folixa, expandiendo ORIGEN con las macros de MACROS, y después\n"
         "la regla de make de la página en la salida estándar. Los hallazgos de la página salen\n"
         "en la salida de errores como los de folixa-check, y nada cuando la página está limpia.\n"
         "\n"
         "  -Werror                           un aviso (warning) también hace fallar la página\n"
         "  -fpermissive                      ningún hallazgo hace fallar la página: se escribe\n"
         "                                    como la escribiría folixa, con su estado\n"
         "  -fmacros-checked                  un paso de la construcción comprueba MACROS\n"
         "                                    (folixa-check MACROS): la página deja para él lo\n"
         "                                    que no depende de ella\n" +
         std::string(kDiagnosticOptionsHelp) +
         "\n"
         "Un error de la página la hace fallar: DESTINO queda como estaba, sin tocarlo, y la\n"
         "regla se escribe igualmente, para que make la construya de nuevo.\n"
         "Estado de salida: 0 si la página se ha escrito sin errores, 1 si no; con -Werror,\n"
         "también 1 ante un aviso; con -fpermissive, el de folixa.\n";
}
inline std::string version(std::string_view number) {
  return "folixa-deps " + std::string(number) + "\n";
}
// A whole line with prefix and newline, like the option errors below. It must not go through
// error(), which would add both a second time.
inline constexpr std::string_view kMissingFiles =
    "folixa-deps: faltan ficheros: hacen falta ORIGEN, MACROS y DESTINO\n";
inline std::string unknown_option(std::string_view option) {
  return "folixa-deps: opción desconocida: " + std::string(option) + "\n";
}
inline std::string bad_option_value(std::string_view option) {
  return "folixa-deps: valor no válido en la opción: " + std::string(option) + "\n";
}
// What stops the run besides a finding of the page, in the form GCC gives its own errors.
inline std::string error(std::string_view text) {
  return "folixa-deps: error: " + std::string(text) + "\n";
}
// Unlike its namesake outside deps, it returns the bare text, without program name or newline.
inline std::string invalid_source_date_epoch(std::string_view value) {
  return "SOURCE_DATE_EPOCH no es válida: " + std::string(value);
}
inline std::string cannot_create(std::string_view name) {
  return "no se puede crear '" + std::string(name) + "'";
}
inline std::string cannot_write(std::string_view name) {
  return "no se puede escribir '" + std::string(name) + "'";
}
// Bare text too, where the outer kNoMemory is a full line.
inline constexpr std::string_view kNoMemory = "no hay memoria";
inline std::string source_changed(std::string_view name) {
  return "otro programa ha cambiado '" + std::string(name) + "' mientras se expandía";
}
// `report` is put in as it comes, so it has to read as the end of a sentence after a colon.
inline std::string stopped(std::string_view report) {
  return "folixa se detiene: " + std::string(report);
}
inline std::string make_cannot_hold(std::string_view name) {
  return "make no admite el nombre: " + std::string(name);
}
// Gives no reason for the failure. cannot_include, outside this namespace, is the form that takes
// one.
inline std::string unreadable_include(std::string_view name) {
  return "no se puede incluir '" + std::string(name) +
         "': no se ha podido leer; folixa avisa 'Problemas abriendo' y no escribe nada";
}
inline constexpr std::string_view kCannotWriteRule =
    "no se puede escribir la regla en la salida estándar";
}  // namespace deps

// Files that cannot be read.
inline std::string cannot_open_macro_file(std::string_view reason) {
  return "no se puede abrir el fichero de macros: " + std::string(reason);
}
inline std::string cannot_read_macro_file(std::string_view reason) {
  return "no se puede leer el fichero de macros: " + std::string(reason);
}
inline std::string cannot_open_page(std::string_view reason) {
  return "no se puede abrir la página: " + std::string(reason);
}

inline constexpr std::string_view kPageTooLarge = "la página no cabe en memoria";
inline constexpr std::string_view kCannotWriteOutput =
    "folixa-check: no se puede escribir la salida\n";

// The header line.
inline std::string bad_header(std::string_view cause, std::string_view header) {
  return std::string(cause) + ": la primera línea debe ser exactamente '" + std::string(header) +
         "', en minúsculas, sin blancos al final y sin marca de orden de bytes (BOM) al "
         "principio";
}
// From here to kHeaderOther these are causes for bad_header: lower case at the start and no full
// stop, because a colon follows. kHeaderOther names no particular defect, so it suits a line that
// none of the others describes.
inline constexpr std::string_view kHeaderEmptyFile = "el fichero está vacío";
inline constexpr std::string_view kHeaderByteOrderMark =
    "la primera línea empieza con una marca de orden de bytes (BOM)";
inline constexpr std::string_view kHeaderTrailingBlank = "la primera línea tiene blancos al final";
inline constexpr std::string_view kHeaderCase = "la primera línea lleva mayúsculas";
inline constexpr std::string_view kHeaderNoNewline =
    "a la primera línea le falta el salto de línea";
inline constexpr std::string_view kHeaderOther = "esta no es la línea de cabecera";
inline constexpr std::string_view kStopsHere =
    "folixa se detiene aquí: el resto del fichero de macros y las páginas no se comprueban";

// Definitions.
inline std::string never_ends(std::string_view name) {
  return "la definición de '" + std::string(name) +
         "' no termina nunca: falta una línea con '@end macro', y folixa avisa de que su "
         "contenido es demasiado grande";
}
// Both numbers are bytes and are printed as plain digits. The text presents `limit` as the largest
// size allowed, so it makes sense when `size` is greater.
inline std::string body_too_large(std::string_view name, std::uint64_t size, std::uint64_t limit) {
  return "el cuerpo de '" + std::string(name) + "' ocupa " + std::to_string(size) +
         " bytes y el límite es " + std::to_string(limit) + ": pártelo en varias macros";
}
inline constexpr std::string_view kDefinitionEndsHere = "la definición acaba aquí";
inline std::string start_not_first_word(std::string_view name) {
  return "esta línea contiene '@macro' y por eso empieza la definición de '" + std::string(name) +
         "'; si es un comentario, quita '@macro'";
}
// `why` completes a sentence whose subject is the macro. The constants and functions from
// kNameEmpty to kNameStartsWithAt are written to fit after its colon.
inline std::string unreachable_name(std::string_view name, std::string_view why) {
  return "ninguna invocación puede llegar a la macro '" + std::string(name) +
         "': " + std::string(why);
}
inline constexpr std::string_view kNameEmpty = "no tiene nombre";
// One wording for a blank wherever it stands in the name.
inline constexpr std::string_view kNameBlank =
    "su nombre lleva un blanco, que acaba el nombre de una invocación (el nombre es todo lo que "
    "sigue a '@macro ' hasta el final de la línea, blancos incluidos)";
// `what` needs its article, as kNul has: "su nombre contiene un byte NUL, que acaba el nombre de
// una invocación".
inline std::string name_holds(std::string_view what) {
  return "su nombre contiene " + std::string(what) + ", que acaba el nombre de una invocación";
}
// `limit` is the first length that does not fit, not the last that does: with 64 the text says "64
// bytes o más" and that an invocation takes 63. It must be at least 1, since limit - 1 is unsigned
// and would wrap at 0. name_over counts the other way.
inline std::string name_too_long(std::size_t limit) {
  return "su nombre tiene " + std::to_string(limit) + " bytes o más y una invocación admite " +
         std::to_string(limit - 1);
}
inline constexpr std::string_view kNameStartsWithAt =
    "su nombre empieza por '@' y '@@' escribe una @";
inline std::string hides_directive(std::string_view name) {
  return "la macro '" + std::string(name) + "' oculta la directiva @" + std::string(name) +
         "; de folixa";
}
// `name` appears twice, first as the macro and then as the reference that it takes over inside
// bodies; `number` is the parameter which that reference would otherwise give.
inline std::string hides_reference(std::string_view name, int number) {
  return "la macro '" + std::string(name) + "' oculta la referencia al parámetro " +
         std::to_string(number) + ": dentro de los cuerpos, @" + std::string(name) +
         "; expande esta macro";
}
// The count is passed as the text written in the file, because its value may be too large for a
// number type. Written "4294967297", stored 1 and largest 2147483647 give "4294967297 no cabe
// entre 0 y 2147483647 y se guarda como 1".
inline std::string count_wraps(std::string_view written, int stored, long long largest) {
  return "el número de parámetros " + std::string(written) + " no cabe entre 0 y " +
         std::to_string(largest) + " y se guarda como " + std::to_string(stored);
}
inline constexpr std::string_view kParsInBody =
    "'@pars' solo cuenta en la línea que sigue a '@macro': aquí es texto del cuerpo";
inline std::string misspelt_end(std::string_view name) {
  return "esta línea parece el final de la definición de '" + std::string(name) +
         "', pero el final ha de ser exactamente '@end macro'";
}
// `piece` is the size in bytes of the pieces in which lines are read. An end line that falls
// across two pieces is not recognised, although it looks right in an editor, so the text has to
// explain the cut.
inline std::string cut_end(std::string_view name, std::size_t piece) {
  return "'@end macro' queda partido en dos porque folixa lee las líneas en trozos de " +
         std::to_string(piece) + " bytes: la definición de '" + std::string(name) +
         "' no acaba aquí";
}
inline std::string start_inside_body(std::string_view name) {
  return "esta línea empieza por '@macro' pero está dentro de la definición de '" +
         std::string(name) +
         "', que no ha terminado: es texto del cuerpo; ¿falta '@end "
         "macro' antes?";
}
// Starts with "por eso" and so refers back to an earlier text, one that says why the definition of
// `name` is still open. It does not stand alone.
inline std::string swallowed_definition(std::string_view name) {
  return "por eso esta línea es texto del cuerpo de '" + std::string(name) +
         "' y no empieza otra macro";
}

// Invocations.
// What folixa drops of a malformed invocation: the bytes quoted, then a breaking byte that
// quotes cannot show, named ("el salto de línea").
inline std::string dropped(std::string_view written, std::string_view after) {
  std::string text = "folixa suprime '" + std::string(written) + "'";
  // `after` is empty when no breaking byte was dropped, or when the quotes already show it; the
  // "y" must then go too.
  if (!after.empty()) text += " y " + std::string(after);
  return text + " y avisa 'El fichero origen es erróneo.'";
}
// `why` is a clause such as breaking_byte, name_over, kEndsInName or kUnclosedList gives. The
// pieces are joined with semicolons, so it should end without punctuation.
inline std::string malformed(std::string_view why, std::string_view written,
                             std::string_view after) {
  return "invocación mal formada: " + std::string(why) + "; " + dropped(written, after) +
         "; escribe @@ si querías una @ literal";
}
// A malformed invocation whose name, where it was cut, is a macro or a directive.
inline std::string missing_semicolon(std::string_view invocation, std::string_view written,
                                     std::string_view after) {
  return "¿falta ';' detrás de '" + std::string(invocation) + "'? Tal como está, " +
         dropped(written, after);
}
inline std::string breaking_byte(std::string_view byte) {
  return "el nombre no puede llevar " + std::string(byte) + " (un nombre acaba en ';' o '{')";
}
// Two sets of names for the breaking bytes: those with the indefinite article fit breaking_byte
// and name_holds, and the two with "el" fit the `after` of dropped, which speaks of one particular
// byte already met.
inline constexpr std::string_view kBlank = "un blanco";
inline constexpr std::string_view kNewline = "un salto de línea";
inline constexpr std::string_view kNul = "un byte NUL";
inline constexpr std::string_view kTheNewline = "el salto de línea";
inline constexpr std::string_view kTheNul = "el byte NUL";
// `longest` is still allowed, unlike the limit of name_too_long: a name of 64 bytes with `longest`
// 63 reads "el nombre pasa de 63 bytes".
inline std::string name_over(std::size_t longest) {
  return "el nombre pasa de " + std::to_string(longest) + " bytes";
}
inline constexpr std::string_view kEndsInName = "el texto acaba dentro del nombre, sin ';' ni '{'";
inline constexpr std::string_view kUnclosedList = "la lista de parámetros no se cierra: falta '}'";

// Its text is a beginning: the caller may append did_you_mean or kDefineOrEscape, which start with
// a semicolon for that purpose. The fixed parts are named so that their sizes can be summed before
// anything is written.
inline std::string unknown_name(std::string_view name) {
  constexpr std::string_view kBefore = "'";
  constexpr std::string_view kBetween = "' no es ninguna macro: folixa escribe '@";
  constexpr std::string_view kAfter = ";' tal cual";
  // Room for what the finding goes on with too (kDefineOrEscape, or a short did_you_mean).
  constexpr std::size_t kFollowing = 96;
  std::string text;
  // The name counts twice because it is written twice. For "foo" this is 1 + 40 + 11 + 6 + 96 =
  // 154 bytes, of which the text below uses 58. A piece added to the appends should be added to
  // this sum too.
  text.reserve(kBefore.size() + kBetween.size() + kAfter.size() + 2 * name.size() + kFollowing);
  text.append(kBefore).append(name).append(kBetween).append(name).append(kAfter);
  return text;
}
// A suffix for unknown_name, to be used instead of kDefineOrEscape: a near name makes the advice
// to define a new macro needless.
inline std::string did_you_mean(std::string_view name) {
  return "; ¿querías decir '" + std::string(name) + "'?";
}
inline constexpr std::string_view kDefineOrEscape =
    "; defínela en el fichero de macros o escribe @@ si querías una @ literal";
inline std::string reference_in_page(std::string_view name) {
  return "'@" + std::string(name) +
         ";' es una referencia a un parámetro, pero una página no tiene parámetros: se "
         "escribe tal cual";
}
// `number` is signed and printed as it was read, so 0 and negative values both show up plainly.
// The remark on the fourth character explains a number that the writer may not recognise in the
// name.
inline std::string reference_below_one(std::string_view name, int number) {
  return "'@" + std::string(name) + ";' pide el parámetro " + std::to_string(number) +
         " (el número se lee desde el cuarto carácter) y los parámetros se cuentan desde 1: "
         "se escribe tal cual";
}
// Compares with the values that one invocation gives, where reference_beyond_count compares with
// what the macro declares. Number 3 with one value ends "la invocación da 1 valor: se escribe tal
// cual"; with 0 or 2 values the plural is used. The parentheses keep the conditional from taking
// in the whole sum.
inline std::string reference_beyond_values(std::string_view name, int number,
                                           std::uint64_t values) {
  return "'@" + std::string(name) + ";' pide el parámetro " + std::to_string(number) +
         ", pero la invocación da " + std::to_string(values) +
         (values == 1 ? " valor" : " valores") + ": se escribe tal cual";
}
// Does not say that the reference is written as it stands, because the declared count does not
// settle that: an invocation may give more values than are declared.
inline std::string reference_beyond_count(std::string_view name, int number, int declared) {
  return "'@" + std::string(name) + ";' pide el parámetro " + std::to_string(number) +
         ", pero la macro declara " + std::to_string(declared) +
         (declared == 1 ? " parámetro" : " parámetros");
}
inline std::string value_holds_invocation(std::string_view invocation) {
  return "el valor contiene '" + std::string(invocation) +
         "', que no se expande: los valores se copian tal cual";
}
// Only the declared count is followed by a noun, so it alone needs singular and plural: declared 1
// and given 2 read "declara 1 parámetro y aquí recibe 2".
inline std::string wrong_count(std::string_view name, int declared, int given) {
  return "la macro '" + std::string(name) + "' declara " + std::to_string(declared) +
         (declared == 1 ? " parámetro" : " parámetros") + " y aquí recibe " +
         std::to_string(given) +
         "; folixa avisa 'Número de parámetros incorrecto' y la expande de todos modos";
}
inline std::string declared_here(std::string_view name) {
  return "'" + std::string(name) + "' se declara aquí";
}
inline constexpr std::string_view kIncludeWithoutName =
    "@fichero no nombra ningún fichero: escribe @fichero{nombre}";
inline constexpr std::string_view kIncludeExtraValues =
    "@fichero solo usa el primer valor; los demás se ignoran";
// `reason` stands between a colon and a semicolon, so a clause from file_problem fits without
// change.
inline std::string cannot_include(std::string_view name, std::string_view reason) {
  return "no se puede incluir '" + std::string(name) + "': " + std::string(reason) +
         "; folixa avisa 'Problemas abriendo' y no escribe nada";
}
// The end of a list, easily mistaken.
inline constexpr std::string_view kBraceInQuotes =
    "esta '}' cierra la lista aunque está entre comillas: la primera '}' la cierra siempre";
inline std::string written_as_text(std::string_view rest) {
  return "lo que sigue, '" + std::string(rest) + "', se escribe como texto";
}
inline constexpr std::string_view kSemicolonAfterList =
    "este ';' se escribe como texto: la invocación ya acabó en '}'";

// `chain` arrives already joined into one text; nothing here orders or shortens it.
inline std::string recursion(std::string_view chain) {
  return "recursión infinita: " + std::string(chain) + "; folixa se detiene aquí";
}
inline std::string invokes_here(std::string_view caller, std::string_view callee) {
  return "'" + std::string(caller) + "' invoca '" + std::string(callee) + "' aquí";
}
// `limit` is the deepest level allowed, so the macro named is the first one beyond it: with a
// limit of 100 it would stand at level 101.
inline std::string nesting_too_deep(std::string_view name, std::uint64_t limit) {
  return "más de " + std::to_string(limit) + " macros anidadas: '" + std::string(name) +
         "' quedaría en el nivel " + std::to_string(limit + 1) + "; folixa se detiene aquí";
}
// The shift divides by 2^30 and drops the remainder: 4294967296 gives 4, and a limit under 1 GiB
// would be shown as 0. A limit in whole GiB keeps the text exact. `amount` comes as text so that
// it can be either bytes_amount or beyond_counting.
inline std::string huge_expansion(std::string_view amount, std::uint64_t limit) {
  return "esta expansión escribiría " + std::string(amount) + ", más de " +
         std::to_string(limit >> 30U) + " GiB";
}
inline std::string bytes_amount(std::uint64_t bytes) {
  return std::to_string(bytes) + " bytes";
}
// For a total that a 64-bit counter cannot hold: there is no number to print, so the largest one
// it can hold, 18446744073709551615, serves as a lower bound.
inline std::string beyond_counting() {
  return "más de " + std::to_string(UINT64_MAX) + " bytes";
}

// The closing note of a kind of finding that went on past the first ones printed.
inline std::string more_alike(std::uint64_t left_out, std::string_view text) {
  return "y " + std::to_string(left_out) + " más como esta: " + std::string(text);
}

// A body that none of the pages given reaches.
inline std::string no_page_invokes(std::string_view name) {
  return "ninguna de las páginas comprobadas invoca '" + std::string(name) +
         "', así que folixa no avisa de nada de su cuerpo";
}

// Notes that show the way from a page to a place in a body.
inline std::string in_expansion(std::string_view name) {
  return "en la expansión de '" + std::string(name) + "', invocada aquí";
}
// Names the macro whose expansion reaches the recursion, which need not be part of the cycle
// itself. The chain is left to recursion(), as the words in parentheses say.
inline std::string stops_in_recursion(std::string_view name) {
  return "folixa se detiene aquí: la expansión de '" + std::string(name) +
         "' llega a una recursión infinita (la comprobación del fichero de macros dice dónde)";
}
inline std::string stops_in_nesting(std::string_view name, std::uint64_t limit) {
  return "folixa se detiene aquí: la expansión de '" + std::string(name) + "' anida más de " +
         std::to_string(limit) + " macros (la comprobación del fichero de macros dice dónde)";
}
inline std::string expansion_of(std::string_view name) {
  return "la expansión de '" + std::string(name) + "' empieza aquí";
}
// Takes the place of the middle of a long chain of notes. `levels` is the number omitted, and the
// parentheses set it apart from notes that point at a place.
inline std::string levels_left_out(std::size_t levels) {
  return "(se omiten " + std::to_string(levels) + " niveles de expansión)";
}

// Reasons why a file cannot be read, for the errno values that a user meets.
inline std::string file_problem(int error, std::string_view system_text) {
  switch (error) {
    case ENOENT:
      return "no existe";
    case EACCES:
      return "no hay permiso para leerlo";
    case EBUSY:  // Windows: another program holds it open for writing
      return "otro programa lo tiene abierto para escribir en él";
    case EISDIR:
      return "es una carpeta";
    case ENOTDIR:
      return "una parte de la ruta no es una carpeta";
    case ELOOP:
      return "demasiados enlaces simbólicos";
    case ENAMETOOLONG:
      return "el nombre es demasiado largo";
    // Not a system error but a value from textio/files.h. As a case label it must be a constant
    // different from the others listed here, or the switch does not compile.
    case kFileChanged:
      return "ha cambiado mientras se leía";
    // Used with a narrower sense than the system's "no such device": the name exists but is not a
    // regular file.
    case ENODEV:
      return "no es un fichero normal (es una FIFO, un dispositivo o un socket), y folixa solo "
             "incluye ficheros normales";
    case EINVAL:
      return "el nombre contiene un byte NUL";
    // Any other value falls back on the system's wording, which may be in another language than
    // the rest.
    default:
      return std::string(system_text);
  }
}

// The fixes a finding offers, by their titles (an editor lists them as its quick fixes).
inline std::string fix_rename(std::string_view name) {
  return "Cambiar por '" + std::string(name) + "'";
}
inline constexpr std::string_view kFixLiteralAt = "Escribir @@: una @ literal";
// `invocation` is quoted as in missing_semicolon, so passing the same text to both lets a reader
// match the fix with its finding.
inline std::string fix_add_semicolon(std::string_view invocation) {
  return "Añadir ';' detrás de '" + std::string(invocation) + "'";
}
inline std::string fix_trim(std::string_view name) {
  return "Quitar los blancos del nombre: '" + std::string(name) + "'";
}
// Three different repairs of a missing end: changing a line that is there, adding one at the end,
// and inserting one before the line pointed at. The titles must stay distinct, since the title is
// what tells them apart in a list.
inline constexpr std::string_view kFixEndLine = "Corregir la línea final: @end macro";
inline constexpr std::string_view kFixAddEnd = "Añadir @end macro al final";
inline constexpr std::string_view kFixEndBefore = "Añadir @end macro antes de esta línea";

}  // namespace folixa::check_messages
