// A busy shop's journal for the program-level benchmarks: the program's own
// database of 100,000 closed entries (about a year of a busy counter, or 90
// days of a large shop) and 3 in doubt, written once by bench_journal_scale
// through the journal's own code, and copied into a data folder before each
// start of the program.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { repoRoot } from '../tests/e2e/harness.js';

const busyClosed = 100000;
export const busyOpen = 3;
export const busyLabel = `${busyClosed.toLocaleString('en')} closed + ${busyOpen} open entries`;
const databaseName = 'sales-journal.db';

// The writer: TARVO_BENCH_JOURNAL_SCALE, else beside the build's tests.
const journalScale = process.env.TARVO_BENCH_JOURNAL_SCALE ??
  path.join(path.dirname(process.env.TARVO_POS_BIN ?? path.join(repoRoot, 'build', 'bin', 'x')),
    '..', 'tests', 'bench_journal', 'bench_journal_scale');

// Writes the database into `dir`; false (and why, on stderr) when the writer
// was not built.
export function writeBusyJournal(dir) {
  if (!fs.existsSync(journalScale)) {
    console.error(`bench_journal_scale not found (${journalScale}): the busy journal is left out`);
    return false;
  }
  execFileSync(journalScale, ['--write-data', dir, String(busyClosed), String(busyOpen)]);
  return true;
}

// The program's data folder `data` on the busy journal (from `dir`), or on
// none; no log or lock of an earlier program is left beside it. The copy
// reaches the disk before the start, so that its write-back does not land
// in the measured start.
export function useJournal(data, dir) {
  for (const suffix of ['', '-wal', '-shm']) {
    fs.rmSync(path.join(data, `${databaseName}${suffix}`), { force: true });
  }
  if (!dir) return;
  const to = path.join(data, databaseName);
  fs.copyFileSync(path.join(dir, databaseName), to);
  fs.chmodSync(to, 0o600);
  const fd = fs.openSync(to, 'r+');
  try {
    fs.fsyncSync(fd);
  } finally {
    fs.closeSync(fd);
  }
}
