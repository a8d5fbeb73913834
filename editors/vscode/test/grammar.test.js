// The two TextMate grammars, run by the engine VS Code uses (vscode-textmate with
// Oniguruma): each part of an invocation and of a definition gets its scope.
// Usage: node --test test/grammar.test.js
const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const oniguruma = require("vscode-oniguruma");
const textmate = require("vscode-textmate");

const here = path.join(__dirname, "..");
const grammars = {
  "text.folixa": path.join(here, "syntaxes", "folixa.tmLanguage.json"),
  "text.folixa.macros": path.join(here, "syntaxes", "folixa-macros.tmLanguage.json"),
};

async function registry() {
  const wasm = fs.readFileSync(require.resolve("vscode-oniguruma/release/onig.wasm"));
  await oniguruma.loadWASM(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.byteLength));
  return new textmate.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (sources) => new oniguruma.OnigScanner(sources),
      createOnigString: (text) => new oniguruma.OnigString(text),
    }),
    loadGrammar: async (scope) =>
      grammars[scope] ? textmate.parseRawGrammar(fs.readFileSync(grammars[scope], "utf8"), grammars[scope]) : null,
  });
}

// Each line's tokens as "text=innermost scope", blanks and plain text left out.
function scopes(grammar, lines) {
  let state = textmate.INITIAL;
  const out = [];
  for (const line of lines) {
    const result = grammar.tokenizeLine(line, state);
    for (const token of result.tokens) {
      const text = line.slice(token.startIndex, token.endIndex);
      const scope = token.scopes[token.scopes.length - 1];
      if (text.trim() && !scope.startsWith("text.folixa")) out.push(`${text}=${scope}`);
    }
    state = result.ruleStack;
  }
  return out;
}

test("pages", async () => {
  const grammar = await (await registry()).loadGrammar("text.folixa");
  assert.deepEqual(scopes(grammar, ['Hola @enlace{a.html,"b, c"} @pie; @@ @fecha;']), [
    "@=punctuation.definition.invocation.folixa",
    "enlace=entity.name.function.macro.folixa",
    "{=punctuation.section.list.begin.folixa",
    "a.html=meta.invocation.folixa",
    ",=punctuation.separator.value.folixa",
    '"b, c"=string.quoted.double.folixa',
    "}=punctuation.section.list.end.folixa",
    "@=punctuation.definition.invocation.folixa",
    "pie=entity.name.function.macro.folixa",
    ";=punctuation.terminator.folixa",
    "@@=constant.character.escape.folixa",
    "@=punctuation.definition.invocation.folixa",
    "fecha=support.function.directive.folixa",
    ";=punctuation.terminator.folixa",
  ]);
  assert.deepEqual(scopes(grammar, ["ana@b.com"]), ["@b.=invalid.illegal.malformed.folixa"]);
});

test("macro files", async () => {
  const grammar = await (await registry()).loadGrammar("text.folixa.macros");
  const found = scopes(grammar, ["#vorne file#", "Un comentario.", "@macro enlace", "@pars 2",
                                 '<a href="@par1;">@par2;</a>', "@end macro"]);
  for (const wanted of ["#vorne file#=keyword.other.header.folixa", "Un comentario.=comment.line.folixa",
                        "@macro=keyword.control.macro.folixa", "enlace=entity.name.function.definition.folixa",
                        "@pars=keyword.control.pars.folixa", "2=constant.numeric.count.folixa",
                        "par1=variable.parameter.reference.folixa", "@end macro=keyword.control.end.folixa"]) {
    assert.ok(found.includes(wanted), `${wanted} not in ${JSON.stringify(found)}`);
  }
});
