// The VS Code extension's problem matchers (editors/vscode/package.json) on
// the real output of kivcam-host check: every finding's and note's line is
// matched with its file, line, column, severity and rule code, nothing else
// is, and the watch matcher's begin and end patterns find the watch's status
// lines and check's closing line. Usage: node problem_matcher_test.js HOST
// DATA_DIR [EMULATOR]
'use strict';
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const [host, data, ...emulator] = process.argv.slice(2);
const manifest = require('../../editors/vscode/package.json');
const pattern = manifest.contributes.problemPatterns.find((p) => p.name === 'kivcam-check');
const watch = manifest.contributes.problemMatchers.find((m) => m.name === 'kivcam-check-watch');
const regexp = new RegExp(pattern.regexp);

const files = ['duplicate-name.txt', 'second-count.txt', 'decimal-comma.txt', 'good.txt']
  .map((name) => path.join(data, 'check', name));
const command = emulator.length > 0 ? [...emulator, host] : [host];
const run = spawnSync(command[0], [...command.slice(1), 'check', '--color', 'never', ...files], { encoding: 'utf8' });
const lines = run.stdout.split(/\r?\n/);
const json = JSON.parse(spawnSync(command[0], [...command.slice(1), 'check', '--json', ...files], { encoding: 'utf8' }).stdout);

// What check's JSON says should be matched: each finding and each note.
const expected = [];
for (const document of json) {
  for (const d of document.diagnostics) {
    expected.push({ file: d.file, line: d.line, column: d.display_column, severity: d.severity, code: d.rule });
    for (const n of d.notes) {
      expected.push({ file: n.file, line: n.line, column: n.display_column, severity: 'note', code: undefined });
    }
  }
}
const matched = [];
for (const line of lines) {
  const m = regexp.exec(line);
  if (!m) continue;
  matched.push({ file: m[pattern.file], line: Number(m[pattern.line]), column: Number(m[pattern.column]),
                 severity: m[pattern.severity], code: m[pattern.code] });
  assert.ok(!/\[C\d+ /.test(m[pattern.message]), `the rule is left in the message: ${line}`);
}
const key = (x) => JSON.stringify([x.file, x.line, x.column, x.severity, x.code]);
assert.deepEqual(matched.map(key).sort(), expected.map(key).sort());
assert.ok(matched.some((m) => m.severity === 'error') && matched.some((m) => m.severity === 'warning') &&
          matched.some((m) => m.severity === 'note'), 'errors, warnings and notes all seen');

// The watch: a run begins at its status line (on a terminal after the
// screen is cleared) and ends at check's closing line of each file.
const begins = new RegExp(watch.background.beginsPattern);
const ends = new RegExp(watch.background.endsPattern);
for (const line of ['\x1b[H\x1b[2J[08:55:01 watching modules/KivCam.txt (Ctrl-C ends the watch)]',
                    '== 08:55:02 modules/KivCam.txt changed ==']) {
  assert.match(line, begins);
}
const closing = lines.filter((line) => ends.test(line));
assert.equal(closing.length, files.length, `closing lines: ${closing.join('\n')}`);
assert.ok(!lines.some((line) => begins.test(line)), 'no line of a report begins a run');
console.log(`1 passed, 0 failed (${matched.length} findings and notes matched)`);
