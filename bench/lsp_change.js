// A change to a 10,000-entry document answered by kivcam-host lsp with its
// diagnostics, beside kivcam-host check on the same text, as whole programs
// timed side by side: the server's time from sending a one-character change
// (as an editor sends a keystroke) to its diagnostics, and check's from start
// to exit, each the median of its rounds; and the server's peak memory beside
// the document's size (Linux). Usage: node bench/lsp_change.js HOST
// [ENTRIES] [ROUNDS]
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { LspClient } = require('../tests/lsp/lsp_client');

const host = process.argv[2];
const entries = Number(process.argv[3] || 10000);
const rounds = Number(process.argv[4] || 30);
if (!host) {
  console.error('usage: node bench/lsp_change.js HOST [ENTRIES] [ROUNDS]');
  process.exit(2);
}
let text = `num_: ${entries}\nposi:\n`;
for (let i = 0; i < entries; ++i) {
  text += `    "Car ${i}"  ${(i % 7) * 0.1 + 0.05}  1.${i % 10}5  -0.35\n`;
}
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (ns) => Number(ns) / 1e6;

(async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kivcam-lsp-bench-'));
  const file = path.join(folder, 'KivCam.txt');
  fs.writeFileSync(file, text);
  const checkTimes = [];
  for (let i = 0; i < rounds; ++i) {
    const start = process.hrtime.bigint();
    try { execFileSync(host, ['check', '--quiet', file], { stdio: 'ignore' }); } catch (e) { /* findings */ }
    checkTimes.push(ms(process.hrtime.bigint() - start));
  }

  const uri = `file://${file}`;
  const client = new LspClient([host, 'lsp']);
  await client.request('initialize', { capabilities: { general: { positionEncodings: ['utf-8'] } } });
  client.notify('initialized', {});
  client.notify('textDocument/didOpen', { textDocument: { uri, languageId: 'kivcam', version: 1, text } });
  await client.diagnostics(uri, 1);
  const changeTimes = [];
  const line = 2 + Math.floor(entries / 2);  // a record in the middle
  for (let version = 2; version < rounds + 2; ++version) {
    // The first coordinate's first digit typed over: "0" and "1" in turn
    // (a comma every other round, so that the findings change too).
    const character = text.split('\n')[line].indexOf('  ') + 2;
    const start = process.hrtime.bigint();
    client.notify('textDocument/didChange', {
      textDocument: { uri, version },
      contentChanges: [{ range: { start: { line, character }, end: { line, character: character + 1 } },
                         text: version % 2 === 0 ? '0' : '1' }],
    });
    await client.diagnostics(uri, version);
    changeTimes.push(ms(process.hrtime.bigint() - start));
  }
  let peak = '';
  try {
    const status = fs.readFileSync(`/proc/${client.process.pid}/status`, 'utf8');
    peak = /VmHWM:\s*(\d+) kB/.exec(status)[1];
  } catch (e) { /* not Linux */ }
  await client.request('shutdown', null);
  client.notify('exit');
  await client.exited;
  fs.rmSync(folder, { recursive: true });

  const check = median(checkTimes);
  const change = median(changeTimes);
  console.log(`document: ${entries} entries, ${Buffer.byteLength(text)} bytes; ${rounds} rounds`);
  console.log(`check (whole program):       median ${check.toFixed(2)} ms`);
  console.log(`lsp change to diagnostics:   median ${change.toFixed(2)} ms (${(change / check).toFixed(2)} x check)`);
  if (peak) console.log(`lsp peak memory: ${(peak / 1024).toFixed(1)} MiB (the document: ${(Buffer.byteLength(text) / 1048576).toFixed(2)} MiB)`);
})();
