#!/usr/bin/env bash
# Builds the VS Code extension into a .vsix with @vscode/vsce, as a user would, and checks
# that vsce has nothing to warn about and that the package holds what VS Code loads and
# nothing else: the manifest, the bundle of the extension with its language client, both
# grammars and language configurations, the README and the licence.
set -euo pipefail
extension=$1 out=$2
mkdir -p "$out"
rm -f "$out"/folixa-*.vsix
log=$(cd "$extension" && npx --no-install vsce package --no-dependencies -o "$out/folixa.vsix" 2>&1) ||
  { echo "$log"; exit 1; }
if grep -i 'warn' <<<"$log"; then echo "vsce warns (above)"; exit 1; fi
listing=$(python3 -m zipfile -l "$out/folixa.vsix" | awk 'NR > 1 { print $1 }' | grep '^extension/' | sort)
expected=$(printf 'extension/%s\n' LICENSE.txt package.json readme.md dist/extension.js \
  language-configuration.json page-configuration.json \
  syntaxes/folixa.tmLanguage.json syntaxes/folixa-macros.tmLanguage.json | sort)
diff <(echo "$expected") <(echo "$listing") ||
  { echo "the .vsix holds other files than those above (< wanted, > packed)"; exit 1; }
# The bundle carries the language client: the extension requires nothing but vscode.
rm -rf "$out/unpacked"
python3 -m zipfile -e "$out/folixa.vsix" "$out/unpacked"
bundle=$out/unpacked/extension/dist/extension.js
grep -q 'vscode-languageclient\|LanguageClient' "$bundle" || { echo "no language client in the bundle"; exit 1; }
if grep -o 'require("[^"]*")' "$bundle" | grep -v 'require("vscode")' | grep -v 'require("node:' |
   grep -Ev 'require\("(child_process|crypto|fs|net|os|path|url|util|events|stream|assert)"\)'; then
  echo "the bundle requires a module it does not carry (above)"; exit 1
fi
echo "folixa.vsix: $(grep -c . <<<"$listing") files"
