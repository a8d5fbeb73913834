// The extension's manifest against folixa-lsp and the pages' rule: every semantic token type
// and modifier the server announces is one VS Code knows or one the package declares, and
// plain-text files are told as pages and macro files as folixa-lsp tells them.
// Usage: FOLIXA_LSP=path/to/folixa-lsp node --test test/
const { test } = require("node:test");
const assert = require("node:assert/strict");
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { languageFor } = require("../src/pages");

const manifest = require("../package.json");

// VS Code's standard semantic token types and modifiers, which need no declaration.
const STANDARD_TYPES = ["namespace", "class", "enum", "interface", "struct", "typeParameter", "type",
  "parameter", "variable", "property", "enumMember", "decorator", "event", "function", "method", "macro",
  "label", "comment", "string", "keyword", "number", "regexp", "operator"];
const STANDARD_MODIFIERS = ["declaration", "definition", "readonly", "static", "deprecated", "abstract",
  "async", "modification", "documentation", "defaultLibrary"];

// The legend folixa-lsp announces in its answer to initialize.
function announcedLegend(program) {
  return new Promise((resolve, reject) => {
    const server = spawn(program, [], { stdio: ["pipe", "pipe", "inherit"] });
    const limit = setTimeout(() => server.kill(), 10000);
    let received = Buffer.alloc(0);
    server.stdout.on("data", (chunk) => {
      received = Buffer.concat([received, chunk]);
      const text = received.toString("utf8");
      const start = text.indexOf("\r\n\r\n");
      const length = /Content-Length: (\d+)/i.exec(text);
      if (start < 0 || !length || received.length < start + 4 + Number(length[1])) return;
      const answer = JSON.parse(received.subarray(start + 4, start + 4 + Number(length[1])).toString("utf8"));
      clearTimeout(limit);
      server.kill();
      resolve(answer.result.capabilities.semanticTokensProvider.legend);
    });
    server.on("error", reject);
    const body = JSON.stringify({ jsonrpc: "2.0", id: 1, method: "initialize",
                                  params: { processId: null, rootUri: null, capabilities: {} } });
    server.stdin.write(`Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`);
  });
}

test("every token type and modifier folixa-lsp announces is declared", {
  skip: process.env.FOLIXA_LSP ? false : "FOLIXA_LSP does not name folixa-lsp",
}, async () => {
  const legend = await announcedLegend(process.env.FOLIXA_LSP);
  const contributes = manifest.contributes;
  const types = STANDARD_TYPES.concat((contributes.semanticTokenTypes || []).map((t) => t.id));
  const modifiers = STANDARD_MODIFIERS.concat((contributes.semanticTokenModifiers || []).map((m) => m.id));
  assert.ok(legend.tokenTypes.length > 0);
  for (const type of legend.tokenTypes) assert.ok(types.includes(type), `token type ${type} is not declared`);
  for (const modifier of legend.tokenModifiers) {
    assert.ok(modifiers.includes(modifier), `token modifier ${modifier} is not declared`);
  }
});

test("pages and macro files among plain-text files", () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "folixa-vscode-"));
  const site = path.join(root, "sitio");
  for (const file of ["macros.txt", "paginas/index.txt", "paginas/notas/uno.txt", "fragmentos/pie.html",
                      "otro/defs.txt", "otro/pagina.txt", "suelto/nota.txt"]) {
    fs.mkdirSync(path.dirname(path.join(site, file)), { recursive: true });
    fs.writeFileSync(path.join(site, file), "");
  }
  fs.writeFileSync(path.join(root, "macros.txt"), "");
  const at = (file) => path.join(site, file);
  try {
    const cases = [
      // [file, workspace folder, folixa.macroFile, language]
      ["paginas/index.txt", site, "", "folixa"],
      ["paginas/notas/uno.txt", site, "", "folixa"],
      ["macros.txt", site, "", "folixa-macros"],
      ["fragmentos/pie.html", site, "", null],
      // A macros.txt above the workspace folder is not the page's.
      ["suelto/nota.txt", at("suelto"), "", null],
      // Outside every workspace folder, only the file's own folder counts.
      ["paginas/index.txt", null, "", null],
      ["otro/pagina.txt", site, "otro/defs.txt", "folixa"],
      ["otro/defs.txt", site, "otro/defs.txt", "folixa-macros"],
      ["paginas/index.txt", site, "no-existe.txt", null],
    ];
    for (const [file, folder, setting, language] of cases) {
      assert.equal(languageFor(at(file), folder, setting, fs.existsSync), language,
                   `${file} in ${folder} with macroFile "${setting}"`);
    }
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});
