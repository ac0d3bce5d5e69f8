// Tokenizes documents with the TextMate grammar as VS Code does (its own
// engine, vscode-textmate, over the Oniguruma regular expressions of
// vscode-oniguruma), and writes each line's tokens as JSON:
//   node tokenize.js GRAMMAR OUT.json DOCUMENT...
// OUT.json: {DOCUMENT: [[{"start": UTF-16 offset, "end": ..., "scopes": [...]}, ...], ...]}.
// A document is decoded as the editor decodes it (UTF-16 or UTF-8 by its byte
// order mark, which is no character of the first line; UTF-8 without one),
// and its lines are split as the editor splits them: at LF, CR LF or CR.
'use strict';

const fs = require('fs');
const path = require('path');
const textmate = require('vscode-textmate');
const oniguruma = require('vscode-oniguruma');

function decode(bytes) {
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return new TextDecoder('utf-16le').decode(bytes.subarray(2));
  if (bytes[0] === 0xfe && bytes[1] === 0xff) return new TextDecoder('utf-16be').decode(bytes.subarray(2));
  return new TextDecoder('utf-8', { ignoreBOM: false }).decode(bytes);
}

async function main() {
  const [grammarPath, outPath, ...documents] = process.argv.slice(2);
  const wasm = fs.readFileSync(path.join(path.dirname(require.resolve('vscode-oniguruma')), 'onig.wasm'));
  await oniguruma.loadWASM(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.byteLength));
  const registry = new textmate.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
      createOnigString: (text) => new oniguruma.OnigString(text),
    }),
    loadGrammar: async (scopeName) =>
      scopeName === 'source.kap'
        ? textmate.parseRawGrammar(fs.readFileSync(grammarPath, 'utf8'), grammarPath)
        : null,
  });
  const grammar = await registry.loadGrammar('source.kap');
  const out = {};
  for (const document of documents) {
    const lines = decode(fs.readFileSync(document)).split(/\r\n|\r|\n/);
    if (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
    let stack = textmate.INITIAL;
    out[document] = lines.map((line) => {
      const result = grammar.tokenizeLine(line, stack);
      stack = result.ruleStack;
      return result.tokens.map((token) => ({ start: token.startIndex, end: token.endIndex, scopes: token.scopes }));
    });
  }
  fs.writeFileSync(outPath, JSON.stringify(out));
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
