// HTML's completion on a page. Where folixa-lsp has nothing to offer (anywhere but in an
// invocation), the page is asked for as an HTML document of its own, a virtual copy with
// the same text and so the same positions, and VS Code's HTML support answers.
const vscode = require("vscode");

const SCHEME = "folixa-html";
// The characters HTML's completion starts on; folixa-lsp's are its own.
const TRIGGERS = ["<", "/", ".", ":", '"', "=", " "];

const copies = new Map();
const changed = new vscode.EventEmitter();
const copyOf = (document) =>
  vscode.Uri.parse(`${SCHEME}://html/${encodeURIComponent(document.uri.toString(true))}.html`);

// HTML's completion at `position` of the page `document`.
function complete(document, position, triggerCharacter) {
  const copy = copyOf(document);
  copies.set(copy.toString(), document.getText());
  changed.fire(copy);
  return vscode.commands.executeCommand("vscode.executeCompletionItemProvider", copy, position, triggerCharacter);
}

// The client's middleware: folixa-lsp's completion, else HTML's.
async function provideCompletionItem(document, position, context, token, next) {
  const own = await next(document, position, context, token);
  const items = Array.isArray(own) ? own : own && own.items;
  if (document.languageId !== "folixa" || (items && items.length > 0) || token.isCancellationRequested) return own;
  return complete(document, position, context.triggerCharacter);
}

function register(context) {
  context.subscriptions.push(
    changed,
    vscode.workspace.registerTextDocumentContentProvider(SCHEME, {
      onDidChange: changed.event,
      provideTextDocumentContent: (uri) => copies.get(uri.toString()) ?? "",
    }),
    vscode.workspace.onDidCloseTextDocument((document) => copies.delete(copyOf(document).toString())),
    // Typing one of HTML's trigger characters asks this provider alone.
    vscode.languages.registerCompletionItemProvider({ language: "folixa" }, {
      provideCompletionItems: (document, position, token, completion) =>
        completion.triggerKind === vscode.CompletionTriggerKind.TriggerCharacter
          ? complete(document, position, completion.triggerCharacter)
          : undefined,
    }, ...TRIGGERS),
  );
}

module.exports = { register, provideCompletionItem };
