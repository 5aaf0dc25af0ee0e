// A dictation through the test desktop: the talk keys held, a WAV into the simulated microphone
// (played in real time), the keys released. kvisla must run with KVISL_TEST_DESKTOP=1.
//
//   const wav = toneWav(dir, 'hei og hallo');          // a kvisla-tone recording of the text
//   const wav = silentWav(dir, 1.5);                    // 1.5 s of silence
//   await dictate(k, wav);                              // k from startKvisla
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { buildDir } from './kvisla.mjs';

export const talkKeys = ['ctrl_left', 'super_left'];

async function desk(k, method, path, body, type = 'application/json') {
  const response = await fetch(k.origin + path, {
    method,
    headers: { 'X-Kvisla-Secret': k.secret, 'Content-Type': type },
    body,
  });
  const text = await response.text();
  if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${text}`);
  return text === '' ? null : JSON.parse(text);
}

export function toneWav(dir, text, name = 'tone.wav') {
  const out = join(dir, name);
  execFileSync(join(buildDir, 'bin', 'kvisl-tone'), ['-o', out, text]);
  return out;
}

export function silentWav(dir, seconds, name = 'silent.wav', rate = 16_000) {
  const samples = Math.round(seconds * rate);
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + samples * 2, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(samples * 2, 40);
  const out = join(dir, name);
  writeFileSync(out, Buffer.concat([header, Buffer.alloc(samples * 2)]));
  return out;
}

const keyEvents = (down) => ({ keys: (down ? talkKeys : [...talkKeys].reverse()).map((key) => ({ key, down })) });

// Waits for the keyboard hook, holds the keys, plays the file to its end, and lets go.
export async function dictate(k, wavPath) {
  await desk(k, 'GET', '/test/hooked');
  await desk(k, 'POST', '/test/keys', JSON.stringify(keyEvents(true)));
  try {
    await desk(k, 'POST', '/test/microphone?wait=1', readFileSync(wavPath), 'audio/wav');
  } finally {
    await desk(k, 'POST', '/test/keys', JSON.stringify(keyEvents(false)));
  }
}
