// Data of several owners in one data folder, as the stores keep it, and a snapshot of files to
// compare before and after: for the tests of two accounts on one data folder.
import { mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

// One meeting owned by `owner`: finished with its minutes unless `meta` says otherwise.
export function ownedMeeting(dataDir, id, owner, tittel, meta = {}, extra = {}) {
  const dir = join(dataDir, 'moter', id);
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'meta.json'), JSON.stringify({ id, tittel, startet: 1_800_000_000_000, varighet_s: 60,
    status: { steg: 'ferdig' }, deltakere: 'Ola', ...meta }));
  if (meta.status === undefined)
    writeFileSync(join(dir, 'referat.json'), JSON.stringify({ sammendrag: `${tittel}: hemmelig`, beslutninger: [],
      oppgaver: [], poeng: [], logg: {}, motor: 'lokal' }));
  for (const [name, text] of Object.entries(extra)) writeFileSync(join(dir, name), text);
  writeFileSync(join(dir, 'eier'), `${owner}\n`);
}

// Every file under `dir` with its bytes, for a before-and-after comparison.
export function files(dir, out = {}) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    const kind = statSync(path);
    if (kind.isDirectory()) files(path, out);
    else if (kind.isFile()) out[path] = readFileSync(path, 'latin1');
  }
  return out;
}
