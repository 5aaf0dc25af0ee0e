// The inspector's command line against the --mcp server: the same tools and results.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';

import { binary, makeStore, serverEnv } from './lib/store.mjs';

const run = promisify(execFile);
const inspector = path.join(import.meta.dirname, 'node_modules', '.bin', 'mcp-inspector');

let data;
before(() => {
  data = makeStore();
});
after(() => data?.remove());

// The JSON the inspector prints (after its own notice lines, when it prints any).
async function inspect(...args) {
  const { stdout } = await run(inspector, ['--cli', binary, '--mcp', '--mcp-data', data.dir, ...args], {
    env: { ...process.env, ...serverEnv(data.dir) },
  });
  return JSON.parse(stdout.slice(stdout.indexOf('{')));
}

test('tools/list prints the four tools', async () => {
  const golden = JSON.parse(readFileSync(path.join(import.meta.dirname, 'golden', 'tools.json'), 'utf8'));
  assert.deepEqual((await inspect('--method', 'tools/list')).tools, golden);
});

test('tools/call of list_meetings with limit=1 prints the newest meeting', async () => {
  const result = await inspect('--method', 'tools/call', '--tool-name', 'list_meetings', '--tool-arg', 'limit=1');
  assert.equal(result.isError, false);
  assert.deepEqual(
    result.structuredContent.meetings.map((m) => [m.id, m.start]),
    [['mote-planlegging-1', '2025-03-14T09:30:00+01:00']],
  );
  assert.deepEqual(JSON.parse(result.content[0].text), result.structuredContent);
});
