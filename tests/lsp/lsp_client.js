// A scripted client of `kivcam-host lsp` over its standard input and output:
// frames what it sends, reads the server's messages strictly (a frame that is
// not exactly "Content-Length: N\r\n\r\n" and N bytes of JSON fails), and
// waits for answers with a bound on every wait.
'use strict';
const { spawn } = require('node:child_process');

class LspClient {
  // command: the program and its arguments, e.g. [host, 'lsp'], or with an
  // emulator in front of them.
  constructor(command, options = {}) {
    this.process = spawn(command[0], command.slice(1), { stdio: ['pipe', 'pipe', 'pipe'] });
    this.buffer = Buffer.alloc(0);
    this.received = [];  // every message, in order
    this.unread = [];    // those no wait has taken yet
    this.waiters = [];
    this.nextId = 1;
    this.stderr = '';
    this.timeoutMs = options.timeoutMs || 60000;
    this.exited = new Promise((resolve) => {
      this.process.on('exit', (code, signal) => resolve({ code, signal }));
    });
    this.process.stdout.on('data', (chunk) => this.take(chunk));
    this.process.stderr.on('data', (chunk) => { this.stderr += chunk.toString(); });
    this.process.stdin.on('error', () => {});  // a server gone is told by its exit
  }

  take(chunk) {
    this.buffer = Buffer.concat([this.buffer, chunk]);
    for (;;) {
      const end = this.buffer.indexOf('\r\n\r\n');
      if (end < 0) return;
      const header = this.buffer.subarray(0, end).toString('latin1');
      const match = /^Content-Length: (\d+)$/.exec(header);
      if (!match) throw new Error(`a frame header that is not Content-Length alone: ${JSON.stringify(header)}`);
      const length = Number(match[1]);
      if (this.buffer.length < end + 4 + length) return;
      const body = this.buffer.subarray(end + 4, end + 4 + length).toString('utf8');
      this.buffer = this.buffer.subarray(end + 4 + length);
      const message = JSON.parse(body);
      if (message.jsonrpc !== '2.0') throw new Error(`a message without jsonrpc 2.0: ${body}`);
      this.received.push(message);
      this.unread.push(message);
      this.wake();
    }
  }

  wake() {
    for (const waiter of [...this.waiters]) {
      const index = this.unread.findIndex(waiter.predicate);
      if (index < 0) continue;
      const [message] = this.unread.splice(index, 1);
      this.waiters.splice(this.waiters.indexOf(waiter), 1);
      clearTimeout(waiter.timer);
      waiter.resolve(message);
    }
  }

  // The first unread message that predicate accepts, waiting for it.
  waitFor(predicate, what) {
    return new Promise((resolve, reject) => {
      const waiter = { predicate, resolve };
      waiter.timer = setTimeout(() => {
        this.waiters.splice(this.waiters.indexOf(waiter), 1);
        reject(new Error(`no ${what} within ${this.timeoutMs} ms; stderr: ${this.stderr}`));
      }, this.timeoutMs);
      this.waiters.push(waiter);
      this.wake();
    });
  }

  sendRaw(bytes) { this.process.stdin.write(bytes); }

  frame(message) {
    const body = Buffer.from(JSON.stringify(message), 'utf8');
    return Buffer.concat([Buffer.from(`Content-Length: ${body.length}\r\n\r\n`, 'latin1'), body]);
  }

  send(message) { this.sendRaw(this.frame(message)); }

  notify(method, params) { this.send({ jsonrpc: '2.0', method, params }); }

  // Sends a request and answers its response (result or error).
  request(method, params) {
    const id = this.nextId++;
    this.send({ jsonrpc: '2.0', id, method, params });
    return this.response(id, method);
  }

  response(id, what) {
    return this.waitFor((m) => m.id === id && !('method' in m), `response to ${what} (id ${id})`);
  }

  // The next diagnostics of uri (of version, when given).
  diagnostics(uri, version) {
    return this.waitFor((m) => m.method === 'textDocument/publishDiagnostics' &&
                               m.params.uri === uri &&
                               (version === undefined || m.params.version === version),
                        `diagnostics of ${uri}${version === undefined ? '' : ' v' + version}`);
  }

  // Closes the server's input and answers how it ended.
  async close() {
    this.process.stdin.end();
    return this.exited;
  }
}

module.exports = { LspClient };
