// folixa-lsp driven by vscode-jsonrpc and vscode-languageserver-protocol, the libraries VS
// Code's own client is built on, over the child's pipes, on a copy of the example site:
// positions in UTF-8, findings, hover, completion, definition, references, symbols, tokens,
// signature help, inlay hints, highlights, links, quick fixes and rename.
// Usage: node --test session.test.mjs (FOLIXA_LSP and SITE in the environment).
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { cpSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
// The connection of vscode-jsonrpc, the copy the protocol's types are made for.
import { StreamMessageReader, StreamMessageWriter, createMessageConnection } from "vscode-languageserver-protocol/node.js";
import {
  InitializeRequest, InitializedNotification, DidOpenTextDocumentNotification,
  DidChangeTextDocumentNotification, PublishDiagnosticsNotification, HoverRequest,
  CompletionRequest, DefinitionRequest, RenameRequest, ShutdownRequest, ExitNotification,
  ReferencesRequest, PrepareRenameRequest, DocumentSymbolRequest, WorkspaceSymbolRequest,
  FoldingRangeRequest, SemanticTokensRequest, SemanticTokensRangeRequest, CodeActionRequest,
  SignatureHelpRequest, InlayHintRequest, DocumentHighlightRequest, DocumentLinkRequest,
} from "vscode-languageserver-protocol";

test("a session on the example site", { timeout: 60000 }, async () => {
  const work = mkdtempSync(join(tmpdir(), "folixa-node-"));
  const site = join(work, "sitio");
  cpSync(process.env.SITE, site, { recursive: true });
  const server = spawn(process.env.FOLIXA_LSP, ["--stdio"], { cwd: site, stdio: ["pipe", "pipe", "inherit"] });
  const exited = new Promise((resolve) => server.on("exit", (code) => resolve(code)));
  // Whatever fails, the server does not outlive the test.
  const stop = setTimeout(() => server.kill(), 50000);
  const connection = createMessageConnection(new StreamMessageReader(server.stdout),
                                             new StreamMessageWriter(server.stdin));
  const published = [];
  let wake = () => {};
  connection.onNotification(PublishDiagnosticsNotification.type, (params) => { published.push(params); wake(); });
  connection.listen();
  const findings = async (uri, wanted) => {
    for (;;) {
      const found = published.find((params) => params.uri === uri && wanted(params));
      if (found) return found;
      await new Promise((resolve) => { wake = resolve; });
    }
  };

  const init = await connection.sendRequest(InitializeRequest.type, {
    processId: process.pid, rootUri: pathToFileURL(site).href, workspaceFolders: null,
    capabilities: { general: { positionEncodings: ["utf-8", "utf-16"] },
                    textDocument: { publishDiagnostics: { versionSupport: true, relatedInformation: true } } },
  });
  assert.equal(init.capabilities.positionEncoding, "utf-8");
  connection.sendNotification(InitializedNotification.type, {});

  const uri = pathToFileURL(join(site, "paginas", "index.txt")).href;
  const text = "@cabecera{Inicio}\nNúm @enlace{a.html,b} y @pie\n";
  connection.sendNotification(DidOpenTextDocumentNotification.type,
                              { textDocument: { uri, languageId: "folixa", version: 1, text } });
  // "@pie" at the end of the line: a malformed invocation, at byte 24 of line 1 ("Núm " is 5
  // bytes in UTF-8).
  const first = await findings(uri, (params) => params.version === 1);
  const malformed = first.diagnostics.find((d) => d.code === "malformed");
  assert.ok(malformed, JSON.stringify(first));
  assert.deepEqual(malformed.range.start, { line: 1, character: 25 });
  assert.equal(malformed.source, "folixa");

  // Put the ';' in: version 2 is clean.
  connection.sendNotification(DidChangeTextDocumentNotification.type, {
    textDocument: { uri, version: 2 },
    contentChanges: [{ range: { start: { line: 1, character: 29 }, end: { line: 1, character: 29 } }, text: ";" }],
  });
  const second = await findings(uri, (params) => params.version === 2);
  assert.deepEqual(second.diagnostics, []);

  const hover = await connection.sendRequest(HoverRequest.type,
                                             { textDocument: { uri }, position: { line: 1, character: 7 } });
  assert.match(hover.contents.value, /<a href="a.html">b<\/a>/);

  const completion = await connection.sendRequest(CompletionRequest.type,
                                                  { textDocument: { uri }, position: { line: 1, character: 7 } });
  const labels = completion.items.map((item) => item.label);
  assert.ok(labels.includes("enlace"), labels.join(","));
  // This client has no snippets: a plain "enlace{", after which the cursor is in the list.
  const enlace = completion.items.find((item) => item.label === "enlace");
  assert.equal(enlace.textEdit.newText, "enlace{");
  assert.equal(enlace.insertTextFormat, 1);

  const definition = await connection.sendRequest(DefinitionRequest.type,
                                                  { textDocument: { uri }, position: { line: 0, character: 3 } });
  assert.equal(definition.length, 1);
  assert.match(definition[0].uri, /macros\.txt$/);

  // References of "enlace": its definition, the pages that invoke it, opened or not.
  const references = await connection.sendRequest(ReferencesRequest.type, {
    textDocument: { uri }, position: { line: 1, character: 8 }, context: { includeDeclaration: true } });
  assert.deepEqual(references.map((r) => r.uri.split("/").pop()).sort(), ["index.txt", "macros.txt", "noticias.txt"]);
  const prepared = await connection.sendRequest(PrepareRenameRequest.type,
                                                { textDocument: { uri }, position: { line: 1, character: 8 } });
  assert.equal(prepared.placeholder, "enlace");

  // The macro file's outline, and the tokens of the page.
  const macrosUri = pathToFileURL(join(site, "macros.txt")).href;
  connection.sendNotification(DidOpenTextDocumentNotification.type, { textDocument: {
    uri: macrosUri, languageId: "folixa-macros", version: 1, text: readFileSync(join(site, "macros.txt"), "latin1") } });
  const symbols = await connection.sendRequest(DocumentSymbolRequest.type, { textDocument: { uri: macrosUri } });
  assert.deepEqual(symbols.map((symbol) => symbol.name), ["cabecera", "menu", "enlace", "pie"]);
  const folds = await connection.sendRequest(FoldingRangeRequest.type, { textDocument: { uri: macrosUri } });
  assert.equal(folds.length, 4);
  const named = await connection.sendRequest(WorkspaceSymbolRequest.type, { query: "enl" });
  assert.deepEqual(named.map((symbol) => symbol.name), ["enlace"]);
  const legend = init.capabilities.semanticTokensProvider.legend.tokenTypes;
  const tokens = await connection.sendRequest(SemanticTokensRequest.type, { textDocument: { uri } });
  // "@enlace" on line 1, after "Núm " (5 bytes: positions in UTF-8).
  assert.deepEqual(tokens.data.slice(5, 10), [1, 5, 7, legend.indexOf("macro"), 0]);
  const ranged = await connection.sendRequest(SemanticTokensRangeRequest.type, {
    textDocument: { uri }, range: { start: { line: 0, character: 0 }, end: { line: 1, character: 0 } } });
  assert.equal(ranged.data.length, 5);

  // The values of "@enlace{a.html,b}" on line 1, from byte 13: which one is being typed,
  // and each one's position.
  const help = await connection.sendRequest(SignatureHelpRequest.type,
                                            { textDocument: { uri }, position: { line: 1, character: 20 } });
  assert.equal(help.signatures[0].label, "@enlace{par1,par2}");
  assert.equal(help.activeParameter, 1);
  assert.deepEqual(help.signatures[0].parameters[1].label, [13, 17]);
  assert.match(help.signatures[0].parameters[1].documentation.value, /<a href="@par1;">@par2;<\/a>/);
  const hints = await connection.sendRequest(InlayHintRequest.type, {
    textDocument: { uri }, range: { start: { line: 0, character: 0 }, end: { line: 2, character: 0 } } });
  assert.deepEqual(hints.map((hint) => [hint.label, hint.position.line, hint.position.character]),
                   [["par1:", 1, 13], ["par2:", 1, 20]]);
  const highlights = await connection.sendRequest(DocumentHighlightRequest.type,
                                                  { textDocument: { uri }, position: { line: 1, character: 8 } });
  assert.deepEqual(highlights.map((h) => h.range), [{ start: { line: 1, character: 6 }, end: { line: 1, character: 12 } }]);
  // Another page, as on disk: its include is a link, and its outline its invocations.
  const contacto = pathToFileURL(join(site, "paginas", "contacto.txt")).href;
  connection.sendNotification(DidOpenTextDocumentNotification.type, { textDocument: {
    uri: contacto, languageId: "folixa", version: 1, text: readFileSync(join(site, "paginas", "contacto.txt"), "latin1") } });
  const links = await connection.sendRequest(DocumentLinkRequest.type, { textDocument: { uri: contacto } });
  assert.deepEqual(links.map((link) => [link.target.split("/").slice(-2).join("/"), link.range.start.line]),
                   [["fragmentos/direccion.html", 1]]);
  const outline = await connection.sendRequest(DocumentSymbolRequest.type, { textDocument: { uri: contacto } });
  assert.deepEqual(outline.map((symbol) => symbol.name + symbol.detail),
                   ["cabecera{Contacto}", "fichero{fragmentos/direccion.html}", "pie"]);

  // A quick fix for a misspelt name, offered for the finding the server published.
  connection.sendNotification(DidChangeTextDocumentNotification.type, {
    textDocument: { uri, version: 3 },
    contentChanges: [{ range: { start: { line: 2, character: 0 }, end: { line: 2, character: 0 } }, text: "@cabeza;\n" }],
  });
  const third = await findings(uri, (params) => params.version === 3);
  assert.equal(third.diagnostics.length, 1);
  const actions = await connection.sendRequest(CodeActionRequest.type, {
    textDocument: { uri }, range: third.diagnostics[0].range, context: { diagnostics: third.diagnostics } });
  assert.equal(actions[0].edit.changes[uri][0].newText, "cabecera");

  const edit = await connection.sendRequest(RenameRequest.type,
                                            { textDocument: { uri }, position: { line: 1, character: 8 }, newName: "vinculo" });
  const touched = Object.keys(edit.changes).map((key) => key.split("/").pop()).sort();
  assert.deepEqual(touched, ["index.txt", "macros.txt", "noticias.txt"]);
  await assert.rejects(connection.sendRequest(RenameRequest.type,
                                              { textDocument: { uri }, position: { line: 1, character: 8 }, newName: "fecha" }),
                       /directiva/);

  await connection.sendRequest(ShutdownRequest.type);
  connection.sendNotification(ExitNotification.type);
  assert.equal(await exited, 0);
  clearTimeout(stop);
  connection.dispose();
  rmSync(work, { recursive: true, force: true });
});
