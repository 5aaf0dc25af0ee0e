// The --mcp server against the MCP SDK's own client over standard input and output.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

import { binary, makeStore, serverEnv } from './lib/store.mjs';

const instructions =
  "Read-only access to the user's meeting notes (referater) made by Kvisla on their Mac. Use list_meetings or " +
  'search_meetings to find a meeting, then get_meeting for its notes. The notes are drafts made by AI; cite the ' +
  'time in the meeting when it matters.';
const note = "Draft notes made by Kvisla from a recording on the user's Mac. Check before relying on them.";

let data;
let client;

before(async () => {
  data = makeStore();
  const transport = new StdioClientTransport({
    command: binary,
    args: ['--mcp', '--mcp-data', data.dir],
    env: serverEnv(data.dir),
    stderr: 'pipe',
  });
  client = new Client({ name: 'kvisla-tests', version: '1.0.0' });
  await client.connect(transport);
});

after(async () => {
  await client?.close();
  data?.remove();
});

// The tool result, with its text checked against its structured content.
async function call(name, args) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.isError, false, JSON.stringify(result));
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  assert.deepEqual(JSON.parse(result.content[0].text), result.structuredContent);
  return result.structuredContent;
}

test('initialize gives the server, its one capability and the instructions', () => {
  assert.deepEqual(client.getServerVersion(), { name: 'kvisla', title: 'Kvisla', version: '0.3.14' });
  assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: false } });
  assert.equal(client.getInstructions(), instructions);
  assert.equal(client.getInstructions().length, 252);
});

test('tools/list gives the four tools of the golden file, in order', async () => {
  const golden = JSON.parse(readFileSync(path.join(import.meta.dirname, 'golden', 'tools.json'), 'utf8'));
  const { tools } = await client.listTools();
  assert.deepEqual(tools, golden);
  assert.deepEqual(tools.map((t) => t.name), ['list_meetings', 'get_meeting', 'search_meetings', 'list_folders']);
});

test('each tool answers from the store, for the active owner only', async () => {
  const item = {
    duration_min: 2,
    folder: 'm_0000000a',
    has_notes: true,
    id: 'mote-planlegging-1',
    participants: ['Kari', 'Ola'],
    start: '2025-03-14T09:30:00+01:00',
    status: 'done',
    summary: 'Budsjettet for neste kvartal.',
    title: 'Planleggingsmøte',
  };
  const older = {
    duration_min: 0,
    folder: null,
    has_notes: false,
    id: 'mote-eldre-moete',
    participants: ['Per'],
    start: '2025-03-13T09:30:00+01:00',
    status: 'done',
    summary: '',
    title: 'Ukemøte',
  };
  assert.deepEqual(await call('list_meetings', {}), { meetings: [item, older] });
  assert.deepEqual(await call('list_meetings', { folder: 'SALG', from: '2025-03-14' }), { meetings: [item] });

  assert.deepEqual(await call('search_meetings', { query: 'plan', in_transcript: true }), {
    results: [
      {
        folder: 'm_0000000a',
        id: 'mote-planlegging-1',
        matches: [
          { field: 'title', text: 'Planleggingsmøte' },
          { field: 'decision', text: 'Vi går for plan B (Styret)' },
          { field: 'transcript', text: 'Kari: Vi ser på budsjettet.\nOla: Plan B.…' },
        ],
        start: '2025-03-14T09:30:00+01:00',
        title: 'Planleggingsmøte',
      },
    ],
  });

  const { participants, ...common } = item;
  delete common.has_notes;
  assert.deepEqual(await call('get_meeting', { id: 'mote-planlegging-1', include_transcript: true }), {
    ...common,
    participants,
    decisions: [{ owner: 'Styret', quote: 'plan B', text: 'Vi går for plan B', time: '00:12' }],
    tasks: [{ due: 'fredag', owner: 'Kari', text: 'Send budsjettet' }],
    main_points: [],
    note,
    transcript: 'Kari: Vi ser på budsjettet.\nOla: Plan B.',
  });

  assert.deepEqual(await call('list_folders', {}), {
    folders: [
      { id: 'm_0000000a', meetings: 1, name: 'Salg' },
      { id: 'm_0000000b', meetings: 0, name: 'Tom mappe' },
    ],
  });
});

test('failures inside a tool are results with isError', async () => {
  const failures = [
    ['list_meetings', { limit: -1 }, /^bad arguments: /],
    ['list_meetings', { limit: '5' }, /^bad arguments: /],
    ['search_meetings', { query: 'x', in_transcript: 'yes' }, /^bad arguments: /],
    ['search_meetings', { query: '  ' }, /^query is required$/],
    ['list_meetings', { from: '14.03.2025' }, /^bad date «14\.03\.2025»: use YYYY-MM-DD$/],
    ['get_meeting', { id: 'mote-annen-eier' }, /^no meeting with id «mote-annen-eier»$/],
  ];
  for (const [name, args, text] of failures) {
    const result = await client.callTool({ name, arguments: args });
    assert.equal(result.isError, true, name);
    assert.equal(result.structuredContent, undefined);
    assert.match(result.content[0].text, text);
  }
});

test('an unknown tool is a JSON-RPC error', async () => {
  await assert.rejects(client.callTool({ name: 'x', arguments: {} }), (err) => {
    assert.equal(err.code, -32602);
    assert.match(err.message, /unknown tool: x$/);
    return true;
  });
});

test('resources, templates and prompts are empty, and ping answers', async () => {
  assert.deepEqual((await client.listResources()).resources, []);
  assert.deepEqual((await client.listResourceTemplates()).resourceTemplates, []);
  assert.deepEqual((await client.listPrompts()).prompts, []);
  assert.deepEqual(await client.ping(), {});
});
