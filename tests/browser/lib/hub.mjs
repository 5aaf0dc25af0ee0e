// The loopback model hub for whole-program tests (kvisl-fake-hub), the onboarding's pinned tier
// models it serves, and a relay in front of it whose connections a test can cut.
//
//   const { pins, served } = pinnedOnboardingModels(dir);   // KVISL_TEST_KVISL_MODELS=pins
//   const hub = await startHub(['--stall-after', '1200000', ...served]);
//   hub.address   HF_ENDPOINT; hub.go() lets stalled downloads on; hub.stop()
//   const relay = await startRelay(hub.address);
//   relay.address  HF_ENDPOINT through the relay; relay.cut() drops every open connection
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { createServer, connect } from 'node:net';
import { join } from 'node:path';
import { buildDir, root } from './kvisla.mjs';

// The bundled test model, padded so that a download takes a visible moment, served as every model
// of the onboarding's list under pins of its size and digest.
export function pinnedOnboardingModels(dir) {
  const model = readFileSync(join(buildDir, 'bin', 'resources', 'models', 'kvisl-tone-test.gguf'));
  const list = JSON.parse(readFileSync(join(root, 'src', '1_ground', 'catalog', 'kvisl_models.json'), 'utf8'));
  const served = [];
  for (const entry of list.models) {
    const bytes = Buffer.concat([model, Buffer.alloc(3_000_000 - model.length)]);
    const file = join(dir, `${entry.id}.bin`);
    writeFileSync(file, bytes);
    entry.revision = createHash('sha1').update(entry.id).digest('hex');
    entry.bytes = bytes.length;
    entry.sha256 = createHash('sha256').update(bytes).digest('hex');
    entry.marks = null;
    served.push(`${entry.repo}@${entry.revision}/ggml-model-q5_0.bin=${file}`);
  }
  const pins = join(dir, 'kvisl_models.json');
  writeFileSync(pins, JSON.stringify(list));
  return { pins, served };
}

export async function startHub(args) {
  const hub = spawn(join(buildDir, 'bin', 'kvisl-fake-hub'), args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const address = await new Promise((resolve, reject) => {
    let out = '';
    hub.stdout.on('data', (c) => {
      out += c;
      if (out.includes('\n')) resolve(out.split('\n')[0].trim());
    });
    hub.on('exit', (code) => reject(new Error(`kvisl-fake-hub ended (${code})`)));
  });
  return { address, go: () => hub.stdin.write('go\n'), stop: () => hub.stdin.end() };
}

// A TCP relay to `target` (an http://127.0.0.1:PORT address): cut() ends every connection under
// way as a dropped network would, and later connections pass again.
export async function startRelay(target) {
  const { hostname, port } = new URL(target);
  const open = new Set();
  const server = createServer((client) => {
    const upstream = connect(Number(port), hostname);
    const pair = { client, upstream };
    open.add(pair);
    const end = () => {
      open.delete(pair);
      client.destroy();
      upstream.destroy();
    };
    client.on('error', end).on('close', end);
    upstream.on('error', end).on('close', end);
    client.pipe(upstream);
    upstream.pipe(client);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    address: `http://127.0.0.1:${server.address().port}`,
    connections: () => open.size,
    cut: () => {
      for (const { client, upstream } of [...open]) {
        client.resetAndDestroy();
        upstream.destroy();
      }
    },
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
