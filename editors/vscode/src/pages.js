// Which files are folixa's pages and macro files, beyond what VS Code's own associations
// say: a .txt file that has a macro file, found as folixa-lsp finds it (the setting
// folixa.macroFile, else the macros.txt of the file's folder or of the nearest folder above
// it inside its workspace folder), is a page, and the file that setting names is a macro file.
const path = require("node:path");

const MACRO_FILE = "macros.txt";

function inside(folder, file) {
  const relative = path.relative(folder, file);
  return relative === "" || (!relative.startsWith("..") && !path.isAbsolute(relative));
}

// The macro file that the page at `file` would use, or null. `folder` is its workspace
// folder (null outside any: then only the file's own folder is looked in); `exists` tells
// whether a file is there.
function macroFileFor(file, folder, setting, exists) {
  const root = folder || path.dirname(file);
  if (setting) {
    const named = path.resolve(root, setting);
    return exists(named) ? named : null;
  }
  for (let at = path.dirname(file); ; at = path.dirname(at)) {
    const candidate = path.join(at, MACRO_FILE);
    if (exists(candidate)) return candidate;
    if (at === root || !inside(root, at) || at === path.dirname(at)) return null;
  }
}

// What a plain-text file at `file` is for folixa: "folixa-macros", "folixa" (a page), or null.
function languageFor(file, folder, setting, exists) {
  const root = folder || path.dirname(file);
  if (setting ? path.resolve(root, setting) === file : path.basename(file) === MACRO_FILE) {
    return "folixa-macros";
  }
  if (path.extname(file).toLowerCase() !== ".txt") return null;
  return macroFileFor(file, folder, setting, exists) ? "folixa" : null;
}

module.exports = { macroFileFor, languageFor };
