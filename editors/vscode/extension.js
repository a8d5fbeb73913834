// Starts folixa-lsp for folixa's pages and macro files, through VS Code's own client.
const vscode = require("vscode");
const { LanguageClient, TransportKind } = require("vscode-languageclient/node");

let client;

function activate(context) {
  const settings = vscode.workspace.getConfiguration("folixa");
  const command = settings.get("serverPath") || "folixa-lsp";
  const server = { command, transport: TransportKind.stdio };
  client = new LanguageClient(
    "folixa",
    "Folixa",
    { run: server, debug: server },
    {
      documentSelector: [
        { scheme: "file", language: "folixa" },
        { scheme: "file", language: "folixa-macros" },
      ],
      initializationOptions: {
        macroFile: settings.get("macroFile"),
        pages: settings.get("pages"),
      },
      synchronize: { configurationSection: "folixa" },
    },
  );
  context.subscriptions.push(client);
  return client.start();
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
