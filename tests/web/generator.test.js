// The generator of the page library's declarations and the contract reference, on a copy of
// the tree's schema in a folder of its own.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const root = path.join(__dirname, '..', '..');
const generator = path.join(root, 'web', 'contract', 'generate.js');
const schema = JSON.parse(fs.readFileSync(path.join(root, 'web', 'contract', 'contract.json'), 'utf8'));

function tree(contents) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-contract-'));
  fs.mkdirSync(path.join(dir, 'web', 'contract'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'web', 'contract', 'contract.json'), JSON.stringify(contents));
  return dir;
}

function run(dir, ...args) {
  const r = spawnSync(process.execPath, [generator, '--root', dir, ...args], { encoding: 'utf8' });
  return { status: r.status, stderr: r.stderr };
}

test('the check names each file that is not what the schema gives, and passes once it is written', () => {
  const dir = tree(schema);
  try {
    let r = run(dir, '--check');
    assert.equal(r.status, 1);
    assert.match(r.stderr, /web\/vantrel-bridge\.d\.ts is missing/);
    assert.match(r.stderr, /web\/CONTRACT\.md is missing/);
    assert.equal(run(dir).status, 0);
    assert.deepEqual(run(dir, '--check'), { status: 0, stderr: '' });

    // A command added to the schema alone: both files are stale, and say so.
    const grown = structuredClone(schema);
    const [scheme] = Object.keys(grown.schemes);
    grown.schemes[scheme].commands.added_here = { summary: 'New.', effect: 'acts', args: {}, replies: [] };
    fs.writeFileSync(path.join(dir, 'web', 'contract', 'contract.json'), JSON.stringify(grown));
    r = run(dir, '--check');
    assert.equal(r.status, 1);
    assert.match(r.stderr, /web\/vantrel-bridge\.d\.ts differs from what web\/contract\/contract\.json gives/);
    assert.match(r.stderr, /web\/CONTRACT\.md differs/);
    run(dir);
    assert.match(fs.readFileSync(path.join(dir, 'web', 'vantrel-bridge.d.ts'), 'utf8'), /added_here: \{/);
    assert.match(fs.readFileSync(path.join(dir, 'web', 'CONTRACT.md'), 'utf8'), /#### `[a-z]+:\/\/added_here`/);

    // An edit of a generated file is stale too.
    fs.appendFileSync(path.join(dir, 'web', 'CONTRACT.md'), 'by hand\n');
    r = run(dir, '--check');
    assert.equal(r.status, 1);
    assert.doesNotMatch(r.stderr, /d\.ts/);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('a schema the files could not describe is refused, saying where', () => {
  const [scheme] = Object.keys(schema.schemes);
  const [command] = Object.keys(schema.schemes[scheme].commands);
  const cases = [
    [(s) => { s.schemes[scheme].commands[command].replies = ['finishPurchaseCalback']; }, /reply finishPurchaseCalback is not in "functions"/],
    [(s) => { s.schemes[scheme].commands[command].args = { id: { type: 'number', required: true } }; }, /argument id: "type" is one of/],
    [(s) => { s.schemes[scheme].commands[command].args = { id: { type: 'enum', required: true } }; }, /an enum lists its "values"/],
    [(s) => { s.schemes[scheme].commands[command].args = { id: { type: 'text' } }; }, /"required" is true or false/],
    [(s) => { s.functions.loginFailed.args = [{ name: 'error text', type: 'text' }]; }, /function loginFailed argument 1: a name/],
    [(s) => { s.schemes[scheme].pages = ['shop']; }, /"pages" is a list/],
  ];
  for (const [change, message] of cases) {
    const changed = structuredClone(schema);
    change(changed);
    const dir = tree(changed);
    try {
      const r = run(dir);
      assert.equal(r.status, 1, String(message));
      assert.match(r.stderr, message);
      assert.equal(fs.existsSync(path.join(dir, 'web', 'CONTRACT.md')), false, 'nothing written');
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  }
});
