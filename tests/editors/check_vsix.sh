#!/usr/bin/env bash
# Builds the VS Code extension into a .vsix with @vscode/vsce, as a user would, and checks
# that it holds what VS Code loads: the manifest, the entry point, both grammars and the
# language client it requires.
set -euo pipefail
extension=$1 out=$2
mkdir -p "$out"
rm -f "$out"/folixa-*.vsix
(cd "$extension" && npx --no-install vsce package --skip-license -o "$out/folixa.vsix" >/dev/null)
listing=$(python3 -m zipfile -l "$out/folixa.vsix")
for file in extension/package.json extension/extension.js extension/language-configuration.json \
    extension/syntaxes/folixa.tmLanguage.json extension/syntaxes/folixa-macros.tmLanguage.json \
    extension/node_modules/vscode-languageclient/package.json; do
  grep -q " *$file " <<<"$listing" || grep -q "^$file" <<<"$listing" ||
    { echo "missing from the .vsix: $file"; echo "$listing" | head -20; exit 1; }
done
if grep -q "extension/test/" <<<"$listing"; then echo "the tests are packaged"; exit 1; fi
echo "folixa.vsix: $(grep -c . <<<"$listing") entries"
