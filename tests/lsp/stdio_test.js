// kivcam-host lsp as a client meets it over a pipe: the framing, the agreed
// position unit (UTF-8 or UTF-16, with characters outside ASCII and the Basic
// Multilingual Plane), documents followed through changes and a burst of
// them, and every bad input: malformed framing, a body that is not JSON,
// unknown methods, requests before initialize and after shutdown, a message
// and a document over the limits, positions outside the document. After each
// the server must go on answering. Usage: node stdio_test.js [EMULATOR] HOST
'use strict';
const assert = require('node:assert/strict');
const { LspClient } = require('./lsp_client');

const command = process.argv.slice(2);
if (command.length === 0) {
  console.error('usage: node stdio_test.js [EMULATOR] HOST');
  process.exit(2);
}
// Small limits, so that the test can pass them: 2000 bytes of document,
// and so about 1 MiB of message.
const server = () => new LspClient([...command, 'lsp', '--stdio', '--max-bytes', '2000']);

const uri = 'file:///game/modules/KivCam.txt';
// Two slips: a decimal comma (a certain fix) and a name given twice; the
// name holds a character outside the Basic Multilingual Plane and one
// outside ASCII, so that the units differ before the slips.
const lines = [
  'num_: 2',
  'posi:',
  '    "\u{1F600} Caf\u00E9" 0.0 1,5 -0.35',
  '    "\u{1F600} Caf\u00E9" 0.1 1.05 -0.3',
  '',
];
const text = lines.join('\n');

// The character of column (a JS index into the line) in the unit agreed.
const character = (line, index, unit) =>
  unit === 'utf-8' ? Buffer.byteLength(lines[line].slice(0, index), 'utf8') : index;

function expectSlips(diagnostics, unit) {
  const byCode = Object.fromEntries(diagnostics.map((d) => [d.code, d]));
  assert.deepEqual(Object.keys(byCode).sort(), ['C017', 'C037'], JSON.stringify(diagnostics));
  const comma = byCode.C017;
  assert.equal(comma.severity, 1);
  assert.equal(comma.source, 'kivcam-host');
  assert.deepEqual(comma.range.start, { line: 2, character: character(2, lines[2].indexOf('1,5'), unit) });
  assert.deepEqual(comma.range.end, { line: 2, character: character(2, lines[2].indexOf('1,5') + 3, unit) });
  const duplicate = byCode.C037;
  assert.deepEqual(duplicate.range.start, { line: 3, character: character(3, 4, unit) });
  assert.match(duplicate.codeDescription.href, /^file:\/\/.*user-guide\.md#c037$/);
  // Its note: where the name is first given.
  assert.equal(duplicate.relatedInformation[0].location.uri, uri);
  assert.equal(duplicate.relatedInformation[0].location.range.start.line, 2);
}

const steps = [];
const step = (name, run) => steps.push({ name, run });

step('bad input before and after initialize, in UTF-8', async () => {
  const c = server();
  // A request before initialize is refused; a notification is dropped.
  let r = await c.request('textDocument/hover', { textDocument: { uri }, position: { line: 0, character: 0 } });
  assert.equal(r.error.code, -32002);
  c.notify('textDocument/didOpen', { textDocument: { uri, languageId: 'kivcam', version: 1, text } });
  r = await c.request('initialize', {
    processId: null, rootUri: null,
    capabilities: { general: { positionEncodings: ['utf-16', 'utf-8'] },
                    textDocument: { hover: { contentFormat: ['markdown', 'plaintext'] } } },
  });
  assert.equal(r.result.capabilities.positionEncoding, 'utf-8');
  assert.equal(r.result.capabilities.textDocumentSync.change, 2);
  c.notify('initialized', {});
  r = await c.request('textDocument/hover', { textDocument: { uri }, position: { line: 0, character: 0 } });
  assert.equal(r.error.code, -32602, 'the document opened before initialize was dropped');
  r = await c.request('initialize', { capabilities: {} });
  assert.equal(r.error.code, -32600, 'a second initialize');

  // Framing: a header without Content-Length, a length that is no number, a
  // line that is no header; each told, and the next message read.
  // Each passed over up to the next message's header, which is read.
  const bad = [
    ['Content-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n{"jsonrpc":"2.0","id":500,"method":"x"}', /without Content-Length/],
    ['Content-Length: twelve\r\n\r\n{}', /no byte count/],
    ['garbage\r\n\r\n', /no 'Name: value'/],
  ];
  for (const [input, what] of bad) {
    c.sendRaw(input);
    const log = await c.waitFor((m) => m.method === 'window/logMessage' && what.test(m.params.message), `log ${what}`);
    assert.equal(log.params.type, 1);
    r = await c.request('textDocument/completion', { textDocument: { uri }, position: { line: 0, character: 0 } });
    assert.equal(r.error.code, -32602, 'answered after the bad frame');
  }
  assert.ok(!c.received.some((m) => m.id === 500), 'the body of a frame without length is not read');
  // A body that is not JSON, a message that is not an object.
  c.sendRaw('Content-Length: 7\r\n\r\n{"id":1');
  r = await c.waitFor((m) => m.id === null && m.error && m.error.code === -32700, 'parse error');
  c.send([1, 2]);
  r = await c.waitFor((m) => m.id === null && m.error && m.error.code === -32600, 'invalid request');
  // An unknown request is MethodNotFound; an unknown notification nothing.
  c.notify('kivcam/unknown', {});
  c.notify('$/setTrace', { value: 'off' });
  r = await c.request('workspace/unknown', {});
  assert.equal(r.error.code, -32601);
  // A message beyond what the server holds is passed over unread.
  c.sendRaw(`Content-Length: 1200000\r\n\r\n${' '.repeat(1200000)}`);
  await c.waitFor((m) => m.method === 'window/showMessage' && /passed over unread/.test(m.params.message), 'too large message');

  // The document, its two slips at their places in bytes.
  c.notify('textDocument/didOpen', { textDocument: { uri, languageId: 'kivcam', version: 1, text } });
  let d = await c.diagnostics(uri, 1);
  expectSlips(d.params.diagnostics, 'utf-8');
  // Positions outside the document are errors, and the server goes on.
  r = await c.request('textDocument/hover', { textDocument: { uri }, position: { line: 99, character: 0 } });
  assert.equal(r.error.code, -32602);
  assert.match(r.error.message, /outside the document/);
  r = await c.request('textDocument/hover', { textDocument: { uri }, position: { line: 'x' } });
  assert.equal(r.error.code, -32602);
  r = await c.request('textDocument/codeAction', { textDocument: { uri }, range: { start: { line: 0, character: 0 }, end: { line: 50, character: 0 } }, context: { diagnostics: [] } });
  assert.equal(r.error.code, -32602);
  // Hover on the slip: its rule; on the second record: its entry.
  r = await c.request('textDocument/hover', { textDocument: { uri }, position: { line: 2, character: character(2, lines[2].indexOf('1,5'), 'utf-8') } });
  assert.match(r.result.contents.value, /C017 comma-in-real/);
  assert.equal(r.result.contents.kind, 'markdown');

  // Quick fixes and the fix-all action, as the kinds asked for say.
  const all = { start: { line: 0, character: 0 }, end: { line: 4, character: 0 } };
  const kinds = async (only) => (await c.request('textDocument/codeAction', {
    textDocument: { uri }, range: all, context: { diagnostics: [], only } })).result.map((a) => a.kind);
  assert.deepEqual(await kinds(undefined), ['quickfix', 'source.fixAll.kivcam']);
  assert.deepEqual(await kinds(['quickfix']), ['quickfix']);
  assert.deepEqual(await kinds(['source.fixAll']), ['source.fixAll.kivcam']);
  assert.deepEqual(await kinds(['refactor']), []);

  // A change by range, in bytes: the decimal comma mended.
  const at = character(2, lines[2].indexOf('1,5') + 1, 'utf-8');
  c.notify('textDocument/didChange', { textDocument: { uri, version: 2 },
    contentChanges: [{ range: { start: { line: 2, character: at }, end: { line: 2, character: at + 1 } }, text: '.' }] });
  d = await c.diagnostics(uri, 2);
  assert.deepEqual(d.params.diagnostics.map((x) => x.code), ['C037']);

  // A burst of changes: the last version's findings are published, and no
  // version's after a later one's.
  const burst = [];
  for (let v = 3; v <= 40; ++v) {
    const name = v % 2 === 0 ? 'Blue' : '\u{1F600} Caf\u00E9';
    const full = lines.slice(0, 3).join('\n').replace('1,5', '1.5') + `\n    "${name}" 0.1 1.05 -0.3\n`;
    burst.push(c.frame({ jsonrpc: '2.0', method: 'textDocument/didChange', params: { textDocument: { uri, version: v }, contentChanges: [{ text: full }] } }));
  }
  c.sendRaw(Buffer.concat(burst));
  d = await c.diagnostics(uri, 40);
  assert.deepEqual(d.params.diagnostics, [], 'version 40 names Blue: no duplicate');
  const versions = c.received.filter((m) => m.method === 'textDocument/publishDiagnostics' && m.params.uri === uri).map((m) => m.params.version);
  assert.deepEqual(versions, [...versions].sort((a, b) => a - b), 'versions in order');
  console.log(`  a burst of 38 changes: ${versions.filter((v) => v >= 3).length} publications`);

  // Completion where a keyword starts its line.
  c.notify('textDocument/didChange', { textDocument: { uri, version: 41 }, contentChanges: [{ text: 'po\n' }] });
  r = await c.request('textDocument/completion', { textDocument: { uri }, position: { line: 0, character: 2 } });
  assert.deepEqual(r.result.items.map((i) => i.label), ['num_:', 'posi:']);
  r = await c.request('textDocument/completion', { textDocument: { uri }, position: { line: 1, character: 0 } });
  assert.equal(r.result.items.length, 2);

  // A document over the limit: held, not checked, and the user told.
  const large = 'num_: 1\nposi:\n' + '    Blue 0.1 1.05 -0.3\n'.repeat(100);
  c.notify('textDocument/didChange', { textDocument: { uri, version: 42 }, contentChanges: [{ text: large }] });
  await c.waitFor((m) => m.method === 'window/showMessage' && /not checked/.test(m.params.message), 'document too large');
  d = await c.diagnostics(uri, 42);
  assert.deepEqual(d.params.diagnostics, []);

  // Formatting lines the records up, changing no value.
  c.notify('textDocument/didChange', { textDocument: { uri, version: 43 }, contentChanges: [{ text: 'num_: 2\nposi:\n "Red Car" 0.0 1.2 -0.35\n\tBlue 0.10 1.05 -0.3\n' }] });
  r = await c.request('textDocument/formatting', { textDocument: { uri }, options: { tabSize: 4, insertSpaces: true } });
  assert.deepEqual(r.result.map((e) => e.newText), ['    "Red Car"   0.0   1.2  -0.35', '    Blue       0.10  1.05   -0.3']);

  // Closing clears the findings.
  c.notify('textDocument/didClose', { textDocument: { uri } });
  d = await c.waitFor((m) => m.method === 'textDocument/publishDiagnostics' && m.params.diagnostics.length === 0 && !('version' in m.params), 'cleared diagnostics');
  r = await c.request('textDocument/hover', { textDocument: { uri }, position: { line: 0, character: 0 } });
  assert.equal(r.error.code, -32602);

  r = await c.request('shutdown', null);
  assert.equal(r.result, null);
  r = await c.request('textDocument/hover', { textDocument: { uri }, position: { line: 0, character: 0 } });
  assert.equal(r.error.code, -32600, 'a request after shutdown');
  c.notify('exit');
  const ended = await c.exited;
  assert.deepEqual(ended, { code: 0, signal: null });
});

step('UTF-16 when UTF-8 is not offered; the end of the input ends the server', async () => {
  const c = server();
  const r = await c.request('initialize', { capabilities: {} });
  assert.equal(r.result.capabilities.positionEncoding, 'utf-16');
  c.notify('initialized', {});
  c.notify('textDocument/didOpen', { textDocument: { uri, languageId: 'kivcam', version: 7, text } });
  const d = await c.diagnostics(uri, 7);
  expectSlips(d.params.diagnostics, 'utf-16');
  assert.deepEqual(await c.close(), { code: 0, signal: null });
});

step('exit without shutdown answers 1', async () => {
  const c = server();
  await c.request('initialize', { capabilities: {} });
  c.notify('exit');
  assert.deepEqual(await c.exited, { code: 1, signal: null });
});

step('a client that stops reading ends the server, its input still open', async () => {
  const c = server();
  await c.request('initialize', { capabilities: {} });
  c.process.stdout.destroy();
  // Each document's diagnostics are a write to the closed pipe: documents
  // are opened until the server ends (the first writes may still find room
  // in the pipe before it is closed), for at most 90 s: a sanitized build on a
  // machine at a load of 50 once took longer than 30 s to reach that write.
  let v = 0;
  const opening = setInterval(() => {
    ++v;
    c.notify('textDocument/didOpen', { textDocument: { uri: `${uri}${v}`, languageId: 'kivcam', version: v, text } });
  }, 20);
  const ended = await Promise.race([c.exited, new Promise((resolve) => setTimeout(() => resolve('still running'), 90000))]);
  clearInterval(opening);
  // 2, as every command whose output cannot be written.
  assert.deepEqual(ended, { code: 2, signal: null });
  c.process.stdin.end();
});

(async () => {
  let passed = 0;
  let failed = 0;
  for (const s of steps) {
    try {
      await s.run();
      console.log(`ok: ${s.name}`);
      ++passed;
    } catch (e) {
      console.log(`FAILED: ${s.name}\n${e.stack}`);
      ++failed;
    }
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
})();
