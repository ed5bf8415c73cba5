// Compiles each line of cases.js on its own, and tests/web/usage.ts, against
// web/vantrel-bridge.d.ts in one tsc --strict run; fails on a line that must compile and does
// not, and on one that must not and does (or fails for another reason than the one given).
//
//   node tests/web/types/run.js <tsc>
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const tsc = process.argv[2] || 'tsc';
const root = path.join(__dirname, '..', '..', '..');
const declarations = path.join(root, 'web', 'vantrel-bridge.d.ts');
const usage = path.join(root, 'tests', 'web', 'usage.ts');
const cases = require('./cases.js');

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-types-'));
try {
  const files = cases.map((c, i) => {
    const file = path.join(dir, `case${String(i + 1).padStart(3, '0')}.ts`);
    // A module each, so that the names of one line do not meet another's.
    fs.writeFileSync(file, `/// <reference path=${JSON.stringify(declarations)} />\nexport {};\n${c.ok || c.fail}\n`);
    return file;
  });
  const run = spawnSync(tsc, ['--noEmit', '--strict', '--pretty', 'false', '--target', 'es2017', '--lib', 'es2017,dom', usage, ...files],
    { encoding: 'utf8' });
  if (run.error) throw run.error;
  // Errors by file; a message's further lines belong to the error above them.
  const errors = new Map();
  let last = null;
  for (const line of (run.stdout + run.stderr).split('\n')) {
    const m = /^(.*?)\(\d+,\d+\): error (.*)$/.exec(line);
    if (m) {
      last = { file: path.resolve(m[1]), text: m[2] };
      if (!errors.has(last.file)) errors.set(last.file, []);
      errors.get(last.file).push(last);
    } else if (last && line.trim()) {
      last.text += ' ' + line.trim();
    } else if (line.trim()) {
      errors.set('', (errors.get('') || []).concat({ text: line }));
    }
  }
  const problems = [];
  for (const [file, list] of errors)
    if (!files.includes(file)) problems.push(`${file || 'tsc'}: ${list.map((e) => e.text).join('\n  ')}`);
  cases.forEach((c, i) => {
    const found = errors.get(files[i]) || [];
    if (c.ok !== undefined && found.length)
      problems.push(`must compile: ${c.ok}\n  ${found.map((e) => e.text).join('\n  ')}`);
    if (c.fail !== undefined) {
      if (!found.length) problems.push(`must not compile (${c.why}): ${c.fail}`);
      else if (!found.some((e) => e.text.includes(c.error)))
        problems.push(`must not compile for "${c.error}" (${c.why}): ${c.fail}\n  ${found.map((e) => e.text).join('\n  ')}`);
    }
  });
  if (problems.length) {
    console.error(problems.join('\n'));
    process.exitCode = 1;
  } else {
    console.log(`${cases.length} lines and usage.ts as expected`);
  }
} finally {
  fs.rmSync(dir, { recursive: true, force: true });
}
