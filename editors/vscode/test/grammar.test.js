// The two TextMate grammars, run by the engine VS Code uses (vscode-textmate with
// Oniguruma), with VS Code's own HTML, CSS and JavaScript grammars: a page keeps HTML's
// scopes around an invocation, and each part of an invocation and of a definition gets its
// scope.
// Usage: node --test test/
const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const oniguruma = require("vscode-oniguruma");
const textmate = require("vscode-textmate");

const here = path.join(__dirname, "..");
const grammars = {
  "text.html.folixa": path.join(here, "syntaxes", "folixa.tmLanguage.json"),
  "text.folixa.macros": path.join(here, "syntaxes", "folixa-macros.tmLanguage.json"),
  "text.html.basic": require.resolve("tm-grammars/grammars/html.json"),
  "source.css": require.resolve("tm-grammars/grammars/css.json"),
  "source.js": require.resolve("tm-grammars/grammars/javascript.json"),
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
const loaded = registry();
const grammar = async (scope) => (await loaded).loadGrammar(scope);

// Each token of the lines, blanks left out, with its scopes from the outermost in.
function tokens(grammar, lines) {
  let state = textmate.INITIAL;
  const out = [];
  for (const line of lines) {
    const result = grammar.tokenizeLine(line, state);
    for (const token of result.tokens) {
      const text = line.slice(token.startIndex, token.endIndex);
      if (text.trim()) out.push({ text, scopes: token.scopes });
    }
    state = result.ruleStack;
  }
  return out;
}

// Each token as "text=innermost scope", plain text left out.
function scopes(grammar, lines) {
  return tokens(grammar, lines)
    .map(({ text, scopes }) => ({ text, scope: scopes[scopes.length - 1] }))
    .filter(({ scope }) => !scope.startsWith("text."))
    .map(({ text, scope }) => `${text}=${scope}`);
}

test("a page is HTML with the invocations inside it", async () => {
  const page = await grammar("text.html.folixa");
  const found = tokens(page, ['<p class="@clase;">Hola @nombre{a}</p> <!-- @pie; -->',
                              "<style>p { color: @tinta; }</style>"]);
  const scopesOf = (text) => {
    const token = found.find((t) => t.text === text);
    assert.ok(token, `no token ${text} in ${JSON.stringify(found.map((t) => t.text))}`);
    return token.scopes;
  };
  // HTML's own scopes, as VS Code's HTML grammar gives them.
  assert.ok(scopesOf("p").includes("entity.name.tag.html"));
  assert.ok(scopesOf("class").includes("entity.other.attribute-name.html"));
  // An invocation in an attribute value, in text, in a comment and in a stylesheet: folixa's
  // scopes, inside HTML's.
  for (const [name, around] of [["clase", "string.quoted.double.html"], ["nombre", "text.html.folixa"],
                                ["pie", "comment.block.html"], ["tinta", "source.css"]]) {
    const stack = scopesOf(name);
    assert.equal(stack[stack.length - 1], "entity.name.function.macro.folixa", `${name}: ${stack}`);
    assert.ok(stack.includes(around), `${name} is not inside ${around}: ${stack}`);
  }
  assert.equal(scopesOf("</").at(-1), "punctuation.definition.tag.begin.html");
});

test("the parts of an invocation", async () => {
  const page = await grammar("text.html.folixa");
  assert.deepEqual(scopes(page, ['Hola @enlace{a.html,"b, @c;"} @pie; @@ @fecha;']), [
    "@=punctuation.definition.invocation.folixa",
    "enlace=entity.name.function.macro.folixa",
    "{=punctuation.section.list.begin.folixa",
    "a.html=meta.invocation.folixa",
    ",=punctuation.separator.value.folixa",
    '"b, @c;"=string.quoted.double.folixa',
    "}=punctuation.section.list.end.folixa",
    "@=punctuation.definition.invocation.folixa",
    "pie=entity.name.function.macro.folixa",
    ";=punctuation.terminator.folixa",
    "@@=constant.character.escape.folixa",
    "@=punctuation.definition.invocation.folixa",
    "fecha=support.function.directive.folixa",
    ";=punctuation.terminator.folixa",
  ]);
  assert.deepEqual(scopes(page, ["ana@b.com"]), ["@b.=invalid.illegal.malformed.folixa"]);
});

test("macro files", async () => {
  const macros = await grammar("text.folixa.macros");
  const found = scopes(macros, ["#vorne file#", "Un comentario.", "@macro enlace", "@pars 2",
                                '<a href="@par1;">@par2;</a>', "@end macro"]);
  for (const wanted of ["#vorne file#=keyword.other.header.folixa", "Un comentario.=comment.line.folixa",
                        "@macro=keyword.control.macro.folixa", "enlace=entity.name.function.definition.folixa",
                        "@pars=keyword.control.pars.folixa", "2=constant.numeric.count.folixa",
                        "par1=variable.parameter.reference.folixa", "@end macro=keyword.control.end.folixa"]) {
    assert.ok(found.includes(wanted), `${wanted} not in ${JSON.stringify(found)}`);
  }
});
