// Bundles the page's editor (editor.js, CodeMirror and the syntax
// description) into one script of the page's own, with esbuild.
//   node web/editor/build.mjs SYNTAX.json OUT.js
import * as esbuild from "esbuild";
import path from "node:path";
import { fileURLToPath } from "node:url";

const [syntax, out] = process.argv.slice(2);
if (!syntax || !out) {
  console.error("usage: node web/editor/build.mjs SYNTAX.json OUT.js");
  process.exit(2);
}

// The description is the build's, not the source tree's: it is written from
// the keyword table.
const syntaxDescription = {
  name: "kap-syntax",
  setup(build) {
    build.onResolve({ filter: /^kap-syntax\.json$/ }, () => ({ path: path.resolve(syntax) }));
  },
};

await esbuild.build({
  entryPoints: [path.join(path.dirname(fileURLToPath(import.meta.url)), "editor.js")],
  bundle: true,
  format: "iife",
  globalName: "KapEditor",
  minify: true,
  target: "es2020",
  outfile: out,
  plugins: [syntaxDescription],
  logLevel: "warning",
});
