// The KAP extension: the colours come from the grammar in its manifest; this
// starts `kap --lsp` as the language server of every KAP document, so the
// editor shows the findings of `kap --check` as the document is typed, and
// what each keyword means. The program is the setting `kap.path`.
'use strict';

const vscode = require('vscode');
const { LanguageClient, TransportKind } = require('vscode-languageclient/node');

let client;

function serverOptions() {
  const command = vscode.workspace.getConfiguration('kap').get('path') || 'kap';
  return { command, args: ['--lsp'], transport: TransportKind.stdio };
}

function activate(context) {
  client = new LanguageClient('kap', 'KAP', serverOptions(), {
    documentSelector: [{ language: 'kap' }],
  });
  context.subscriptions.push(
    vscode.workspace.onDidChangeConfiguration(async (event) => {
      if (!event.affectsConfiguration('kap.path') || !client) return;
      // Another program: the running server is the old one, so start anew.
      await client.stop();
      client = new LanguageClient('kap', 'KAP', serverOptions(), {
        documentSelector: [{ language: 'kap' }],
      });
      await client.start();
    }),
  );
  return client.start();
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
