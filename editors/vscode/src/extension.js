// Starts folixa-lsp for folixa's pages and macro files through VS Code's own client, once one
// is open; tells pages among plain-text files by their macro file or the setting
// folixa.pageFiles; gives pages HTML's completion; restarts the server on its command or when
// folixa.serverPath changes.
const fs = require("node:fs");
const vscode = require("vscode");
const { LanguageClient, TransportKind } = require("vscode-languageclient/node");
const html = require("./html");
const pages = require("./pages");

const LANGUAGES = ["folixa", "folixa-macros"];
let client = null;

function newClient() {
  const settings = vscode.workspace.getConfiguration("folixa");
  const server = { command: settings.get("serverPath") || "folixa-lsp", transport: TransportKind.stdio };
  return new LanguageClient("folixa", "Folixa", { run: server, debug: server }, {
    documentSelector: LANGUAGES.map((language) => ({ scheme: "file", language })),
    initializationOptions: { macroFile: settings.get("macroFile"), pages: settings.get("pages") },
    synchronize: { configurationSection: "folixa" },
    middleware: { provideCompletionItem: html.provideCompletionItem },
  });
}

async function start() {
  if (client) return;
  client = newClient();
  await client.start();
}

async function restart() {
  const running = client;
  client = null;
  if (running) await running.stop().catch(() => {});
  await start();
}

// A plain-text document that is a page or a macro file gets that language.
async function classify(document) {
  if (document.uri.scheme !== "file") return;
  if (document.languageId === "plaintext") {
    const settings = vscode.workspace.getConfiguration("folixa", document.uri);
    const named = settings.get("pageFiles", []).some((pattern) => vscode.languages.match({ pattern }, document) > 0);
    const folder = vscode.workspace.getWorkspaceFolder(document.uri);
    const language = named ? "folixa" : pages.languageFor(document.uri.fsPath, folder ? folder.uri.fsPath : null,
                                                          settings.get("macroFile"), fs.existsSync);
    if (language) {
      await vscode.languages.setTextDocumentLanguage(document, language);
      return;  // reopened with its language, which brings it here again
    }
  }
  if (LANGUAGES.includes(document.languageId)) await start();
}

function activate(context) {
  html.register(context);
  context.subscriptions.push(
    vscode.commands.registerCommand("folixa.restartServer", restart),
    vscode.workspace.onDidOpenTextDocument(classify),
    vscode.workspace.onDidChangeConfiguration((change) => {
      if (change.affectsConfiguration("folixa.serverPath") && client) restart();
    }),
  );
  return Promise.all(vscode.workspace.textDocuments.map(classify));
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
