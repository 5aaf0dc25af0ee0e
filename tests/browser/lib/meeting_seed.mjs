// Meetings written as files into a data folder, as the meeting store, the transcript and the
// minutes keep them: one finished with minutes and a transcript, one failed for want of the
// minutes model, and one transcribing at 40 % in the folder "Salg" the day before. The start takes
// up a meeting left in work, so that one is written once kvisla runs (seedWritingMeeting).
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

// Monday 11 January 2027, 10:30 in Oslo.
export const fixedNow = new Date('2027-01-11T09:30:00Z');
const at = (iso) => new Date(iso).getTime();

export const folder = { id: 'm_0000abcd', navn: 'Salg', opprettet: at('2027-01-01T10:00:00Z') };
export const ids = { done: '20270111-090000-aa11', failed: '20270111-080000-bb22', writing: '20270110-140000-cc33' };

const point = (tekst, more = {}) => ({ tekst, ...more });

export const minutes = {
  sammendrag: 'Ola Nordmann og Kari Hansen gikk gjennom budsjettet for våren.',
  beslutninger: [], oppgaver: [], poeng: [], logg: {},
  tldr: 'Budsjettet for våren er vedtatt.',
  kort: 'Ola Nordmann og Kari Hansen gikk gjennom budsjettet. Reiser kuttes med 10 prosent.',
  seksjoner: [
    { tittel: 'Markedsføring', punkter: [point('Kampanjen flyttes til april.', { under: ['Kari lager ny plan.'] })] },
  ],
  besluttet: [
    point('Reisebudsjettet kuttes med 10 prosent.', { beslutning: true, tidligere: 'Først: 5 prosent',
      sitat: 'vi kutter reisene med ti prosent', tid: '00:42', kilde_segment: 'S0003' }),
  ],
  neste_steg: [
    { hvem: 'Ola Nordmann', tekst: 'Ola skal sende tilbudet innen fredag', frist: 'fredag', kilde_segment: 'S0004', tid: '01:05', sitat: 'jeg sender tilbudet' },
    { hvem: 'Kari Hansen', tekst: 'Kari oppdaterer budsjettarket', frist: 'tor 3.3', kilde_segment: 'S0005', tid: '01:20', sitat: '' },
  ],
  apne: [point('Hvem tar over kundeoppfølgingen?')],
  oppsett: 2, motor: 'lokal',
};

const transcript = [
  '[S0001 ~00:00] God morgen, skal vi begynne med budsjettet?',
  '[S0002 ~00:12] Ja, la oss se på reisene først.',
  '[S0003 ~00:42] Da er vi enige, vi kutter reisene med ti prosent.',
  '[S0004 ~01:05] Jeg sender tilbudet før fredag.',
  '[S0005 ~01:20] Og jeg oppdaterer budsjettarket.',
].join('\n') + '\n';

export function write(dir, name, value) {
  writeFileSync(join(dir, name), typeof value === 'string' ? value : JSON.stringify(value));
}

export function meeting(dataDir, id, meta, files = {}) {
  const dir = join(dataDir, 'moter', id);
  mkdirSync(dir, { recursive: true });
  write(dir, 'meta.json', { id, ...meta });
  for (const [name, value] of Object.entries(files)) write(dir, name, value);
}

export function seedMeetings(dataDir) {
  const moter = join(dataDir, 'moter');
  mkdirSync(moter, { recursive: true });
  write(moter, 'mapper.json', [folder]);
  meeting(dataDir, ids.done, { tittel: 'Budsjettmøte', startet: at('2027-01-11T08:00:00Z'), varighet_s: 2700,
    status: { steg: 'ferdig' }, deltakere: 'Ola Nordmann, Kari Hansen' }, {
    'referat.json': minutes,
    'transkript.txt': transcript,
    'talere.json': { segmenter: { S0001: 'andre', S0002: 'deg', S0003: 'andre', S0004: 'andre', S0005: 'deg' } },
    'notater.txt': 'Husk kaffe',
  });
  meeting(dataDir, ids.failed, { tittel: 'Kundemøte', startet: at('2027-01-11T07:00:00Z'), varighet_s: 1500,
    status: { steg: 'feilet', feil: 'ingen_modell' }, deltakere: 'Per' });
}

export function seedWritingMeeting(dataDir) {
  meeting(dataDir, ids.writing, { tittel: 'Laboratoriet', startet: at('2027-01-10T13:00:00Z'), varighet_s: 59,
    status: { steg: 'skriver', prosent: 40 }, mappe: folder.id, deltakere: 'Ada\nBo\nCeci\nDag' });
}
