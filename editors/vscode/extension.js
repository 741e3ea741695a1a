// Starts `kivcam-host lsp` for KivCam.txt files: the findings of kivcam-host
// check as you type, their quick fixes, hover, completion and formatting.
'use strict';
const vscode = require('vscode');
const { LanguageClient, TransportKind } = require('vscode-languageclient/node');

let client;

function hostCommand() {
  return vscode.workspace.getConfiguration('kivcam').get('hostPath') || 'kivcam-host';
}

async function start(context) {
  const command = hostCommand();
  const server = { command, args: ['lsp'], transport: TransportKind.stdio };
  client = new LanguageClient('kivcam', 'KivCam (kivcam-host lsp)', { run: server, debug: server }, {
    documentSelector: [{ language: 'kivcam' }],
  });
  try {
    await client.start();
  } catch (error) {
    vscode.window.showErrorMessage(
      `KivCam: cannot start ${command} lsp (${error.message}); set kivcam.hostPath to the ` +
        'kivcam-host program.');
  }
  context.subscriptions.push(client);
}

function activate(context) {
  context.subscriptions.push(
    vscode.workspace.onDidChangeConfiguration(async (event) => {
      if (!event.affectsConfiguration('kivcam.hostPath')) return;
      if (client) await client.stop();
      await start(context);
    }));
  return start(context);
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
