// A meeting store in a fresh data folder, written by kvisl-mcp-fixture (the store's own writers),
// and the command that starts the server on it.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

export const binary = process.env.KVISLA_BINARY ?? path.resolve(import.meta.dirname, '../../../build-test/bin/kvisla');
const fixtureTool = path.join(path.dirname(binary), 'kvisl-mcp-fixture');

// 08:30 UTC on 14 March 2025, 09:30 in Oslo.
export const march14 = 1741941000000;

export const store = {
  aktiv: 'u1',
  lokal: true,
  mapper: [
    { id: 'm_0000000a', navn: 'Salg' },
    { id: 'm_0000000b', navn: 'Tom mappe' },
  ],
  moter: [
    {
      id: 'mote-planlegging-1',
      tittel: 'Planleggingsmøte',
      startet: march14,
      varighet_s: 90,
      deltakere: 'Kari, Ola',
      mappe: 'm_0000000a',
      eier: 'u1',
      referat: {
        sammendrag: 'Budsjettet for neste kvartal.',
        beslutninger: [{ tekst: 'Vi går for plan B', hvem: 'Styret', tid: '00:12', sitat: 'plan B' }],
        oppgaver: [{ tekst: 'Send budsjettet', hvem: 'Kari', frist: 'fredag' }],
      },
      transkript: 'Kari: Vi ser på budsjettet.\nOla: Plan B.',
    },
    { id: 'mote-eldre-moete', tittel: 'Ukemøte', startet: march14 - 86400000, varighet_s: 29, deltakere: 'Per', eier: 'u1' },
    { id: 'mote-annen-eier', tittel: 'Hemmelig', startet: march14, eier: 'u2' },
  ],
};

// A data folder holding `description`; removed by the returned function.
export function makeStore(description = store) {
  const dir = mkdtempSync(path.join(tmpdir(), 'mcp1-node-'));
  execFileSync(fixtureTool, [dir], { input: JSON.stringify(description) });
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

export function serverEnv(dir) {
  return { PATH: process.env.PATH ?? '/usr/bin:/bin', TZ: 'Europe/Oslo', HOME: dir };
}
