// The VS Code extension's client, outside VS Code (which cannot be started
// here): with stand-ins for the editor's API and for vscode-languageclient,
// activating it must start `kap --lsp` (the program of the setting
// `kap.path`) for KAP documents, and a new `kap.path` must start that one.
//   node --test tests/editors/extension_test.js   (EXTENSION: the extension.js to load)
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const Module = require('module');
const path = require('path');

const extensionPath = path.resolve(process.env.EXTENSION || 'build/editors/vscode/extension.js');

function load(settings) {
  const clients = [];
  const listeners = [];
  const vscode = {
    workspace: {
      getConfiguration: (section) => ({ get: (key) => settings[`${section}.${key}`] }),
      onDidChangeConfiguration: (listener) => {
        listeners.push(listener);
        return { dispose() {} };
      },
    },
  };
  class LanguageClient {
    constructor(id, name, server, client) {
      Object.assign(this, { id, name, server, client, running: false });
      clients.push(this);
    }
    async start() { this.running = true; }
    async stop() { this.running = false; }
  }
  const languageclient = { LanguageClient, TransportKind: { stdio: 0, ipc: 1 } };
  const original = Module._load;
  Module._load = function (request, parent, isMain) {
    if (request === 'vscode') return vscode;
    if (request === 'vscode-languageclient/node') return languageclient;
    return original.call(this, request, parent, isMain);
  };
  try {
    delete require.cache[extensionPath];
    return { extension: require(extensionPath), clients, listeners };
  } finally {
    Module._load = original;
  }
}

test('activating starts `kap --lsp` over standard input and output for KAP documents', async () => {
  const { extension, clients } = load({});
  const context = { subscriptions: [] };
  await extension.activate(context);
  assert.strictEqual(clients.length, 1);
  assert.deepStrictEqual(clients[0].server, { command: 'kap', args: ['--lsp'], transport: 0 });
  assert.deepStrictEqual(clients[0].client.documentSelector, [{ language: 'kap' }]);
  assert.ok(clients[0].running);
  await extension.deactivate();
  assert.ok(!clients[0].running);
});

test('the setting kap.path names the program, and a new one replaces the running server', async () => {
  const settings = { 'kap.path': '/opt/kap/bin/kap' };
  const { extension, clients, listeners } = load(settings);
  await extension.activate({ subscriptions: [] });
  assert.strictEqual(clients[0].server.command, '/opt/kap/bin/kap');

  await listeners[0]({ affectsConfiguration: (key) => key === 'editor.fontSize' });
  assert.strictEqual(clients.length, 1, 'another setting leaves the server alone');

  settings['kap.path'] = '/usr/bin/kap';
  await listeners[0]({ affectsConfiguration: (key) => key === 'kap.path' });
  assert.strictEqual(clients.length, 2);
  assert.ok(!clients[0].running);
  assert.ok(clients[1].running);
  assert.deepStrictEqual(clients[1].server.args, ['--lsp']);
  assert.strictEqual(clients[1].server.command, '/usr/bin/kap');
});
