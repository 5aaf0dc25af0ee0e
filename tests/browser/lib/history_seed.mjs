// A history of 40 days for the home and insight pages, written with sqlite3 into the history.db
// that kvisla made at start, for the account the test signs in with KVISL_TEST_OWNER.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';

export const owner = 'test-owner';
// Monday 11 January 2027, 10:30 in Oslo.
export const fixedNow = new Date('2027-01-11T09:30:00Z');

export function env(extra = {}) {
  return {
    KVISL_TEST_DESKTOP: '1',
    KVISL_TEST_NOW: String(Math.floor(fixedNow.getTime() / 1000)),
    KVISL_TEST_OWNER: owner,
    ...extra,
  };
}

// Oslo's calendar day `back` days before the fixed instant, as YYYY-MM-DD.
export function osloDay(back) {
  const d = new Date(fixedNow.getTime() - back * 86400000);
  return new Intl.DateTimeFormat('en-CA', { timeZone: 'Europe/Oslo', year: 'numeric', month: '2-digit', day: '2-digit' }).format(d);
}

const q = (s) => (s === null ? 'NULL' : `'${String(s).replace(/'/g, "''")}'`);

export function sql(dataDir, statements) {
  // The program may hold the file's lock for a moment: wait for it rather than fail.
  return execFileSync('sqlite3', ['-cmd', '.timeout 5000', join(dataDir, 'history.db')], { input: statements, encoding: 'utf8' });
}

// Whether the history database that kvisla makes at start is there to be written.
export function historyMade(dataDir) {
  try {
    sql(dataDir, 'SELECT 1 FROM transcription_history LIMIT 1;');
    return true;
  } catch {
    return false;
  }
}

// Words per day from 39 days ago to today (index 0 = 39 days ago). Last week (Mon 4 to Sun 10
// January) and the days since give the figures the tests read.
export const dayWords = Array.from({ length: 40 }, (_, i) => {
  const back = 39 - i;
  if (back === 0) return 120; // today, Monday
  if (back <= 7) return [0, 300, 250, 200, 150, 100, 50][back - 1] ?? 0; // Sun 10 … Mon 4 January
  return back % 3 === 0 ? 0 : 80 + (back % 5) * 20;
});

export function seedStats(dataDir) {
  const rows = dayWords
    .map((words, i) => ({ day: osloDay(39 - i), words }))
    .filter((r) => r.words > 0)
    .map((r) => `INSERT INTO kvisl_stats_day (eier, day, words, dictations, timed_words, audio_ms, longest_ms, tallied, fillers_removed, restarts_fixed, dictionary_hits, line_breaks) VALUES (${q(owner)}, ${q(r.day)}, ${r.words}, 4, ${r.words}, ${Math.round((r.words / 130) * 60000)}, 125000, 4, 3, 1, 2, 1);`);
  const hours = `INSERT INTO kvisl_stats_hour (eier, hour, words) VALUES (${q(owner)}, 9, 900), (${q(owner)}, 14, 400);`;
  const kinds = `INSERT INTO kvisl_stats_kind (eier, kind, words) VALUES (${q(owner)}, 'epost', 500), (${q(owner)}, 'dokument', 300), (${q(owner)}, 'meldinger', 200);`;
  sql(dataDir, ['BEGIN;', ...rows, hours, kinds, 'COMMIT;'].join('\n'));
}

// `count` history rows 90 minutes apart, written oldest first as dictations are; row 1 is the
// newest and its text is "Tekst nummer 1 …".
export function seedRows(dataDir, count, texts = (i) => `Tekst nummer ${i} om prosjektmøtet i morgen`) {
  const base = Math.floor(fixedNow.getTime() / 1000) - 600;
  const rows = Array.from({ length: count }, (_, k) => {
    const i = count - 1 - k;
    const at = base - i * 5400;
    return `INSERT INTO transcription_history (file_name, timestamp, saved, title, transcription_text, eier) VALUES ('kvisla-${at}.wav', ${at}, 0, 'Opptak', ${q(texts(i + 1))}, ${q(owner)});`;
  });
  sql(dataDir, ['BEGIN;', ...rows, 'COMMIT;'].join('\n'));
}

export function readRow(dataDir, where) {
  const out = sql(dataDir, `.mode json\nSELECT id, transcription_text, corrected_text, correction_source, ble_feil_at FROM transcription_history WHERE ${where};`);
  return out.trim() ? JSON.parse(out) : [];
}
