// Run by vsce before it packs (vscode:prepublish): the extension and vscode-languageclient in
// one file, dist/extension.js, so that the package holds no node_modules; and the project's
// licence beside the manifest, where vsce and the marketplace look for it.
import { copyFileSync } from "node:fs";
import { build } from "esbuild";

await build({
  entryPoints: ["src/extension.js"],
  bundle: true,
  outfile: "dist/extension.js",
  platform: "node",
  format: "cjs",
  target: "node18",
  external: ["vscode"],
  minify: true,
  legalComments: "inline",
  logLevel: "warning",
});
copyFileSync(new URL("../../LICENSE", import.meta.url), new URL("LICENSE", import.meta.url));
