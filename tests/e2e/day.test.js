// The day report in the real program under a window manager, with the
// billing stand-in and the simulated terminal, by the keyboard alone (real X
// key presses through XTEST, sent to whatever window has the keyboard):
//   - the idle panel's "Today at this counter…" by Tab and Enter;
//   - the day's totals of a paid charge, and the sale left in doubt by a
//     dropped line with both its answers' dialogs opened and closed by keys,
//     the focus back on the row's button each time;
//   - "Save the day's report": the spreadsheet files and the web engine's
//     PDFs (A4 and the 80 mm roll) in the documents folder, read back (page
//     size, page count, text) and the first page drawn into tests/artifacts;
//   - "Print…": the system's print dialog over the window, closed by Escape,
//     the focus back on "Print…";
//   - a day back and forward again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { artifactsDir, Env, runCommand, waitFor } from './harness.js';
import { PageView } from './page-view.js';
import { startStandIns } from './stand-ins.js';

const link = (id) => `tarvo-billing://charge/${id}?org=org_demo&mode=dev`;
const charge = (id, reference, amount, description) => ({
  id, status: 'PENDING', amount, currency: 'brl', description,
  tap_to_pay: { type: 'credit', installments: 1, user_reference: reference },
});
const pad = (n) => String(n).padStart(2, '0');
const dayOf = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

// A window manager, started again should it end before it took the display.
async function startWindowManager(env, started) {
  let wm;
  const start = () => {
    wm = spawn('openbox', ['--sm-disable'], { env: env.baseEnv(), stdio: 'ignore', detached: true });
    started.push({ stop: () => { try { process.kill(-wm.pid, 'SIGTERM'); } catch {} } });
  };
  start();
  await waitFor(async () => {
    if (wm.exitCode !== null || wm.signalCode !== null) start();
    return (await runCommand('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'],
      { env: env.baseEnv() })).stdout.includes('window id');
  }, { what: 'the window manager', timeout: 120000, interval: 250 });
}

// The text of a PDF and its pages, by poppler's tools.
async function readPdf(file, env) {
  const info = await runCommand('pdfinfo', [file], { env });
  assert.equal(info.status, 0, info.stderr);
  const pages = Number(/^Pages:\s+(\d+)/m.exec(info.stdout)[1]);
  const [, width, height] = /^Page size:\s+([\d.]+) x ([\d.]+) pts/m.exec(info.stdout).map(Number);
  const text = await runCommand('pdftotext', ['-layout', file, '-'], { env });
  assert.equal(text.status, 0, text.stderr);
  return { pages, width, height, text: text.stdout };
}

test('the day report by the keyboard: Today, both dialogs, saved as files, printed', { timeout: 840000 },
  async (t) => {
    const probe = await runCommand('sh', ['-c', 'command -v openbox && command -v pdftotext && command -v pdftoppm']);
    if (probe.status !== 0) {
      t.skip('openbox or poppler-utils (pdftotext, pdftoppm) is not installed');
      return;
    }
    const env = await Env.create({ tray: true, language: 'en_US', ownDisplay: true });
    const started = [];
    try {
      await startWindowManager(env, started);
      const { service, terminal } = await startStandIns(env, started);
      // The stand-in SDK gives up on a final answer sooner: the dropped line
      // leaves the sale in doubt within seconds.
      env.options.env = { ...env.options.env, TARVO_SIM_RESULT_WAIT_MS: '900' };
      const app = await env.launch();
      const view = new PageView(app);
      const key = async (...names) => {
        for (const name of names) {
          const result = await env.xdotool(['key', '--clearmodifiers', name]);
          assert.equal(result.status, 0, result.stderr);
        }
      };
      const ownsKeyboard = async () => /Tarvo Billing POS/.test(
        (await env.xdotool(['getwindowfocus', 'getwindowname'])).stdout);
      // Where the page's focus is: a button's text, or the element's tag.
      const focus = () => app.page.evaluate(() => {
        const e = document.activeElement;
        return e.tagName === 'BUTTON' ? e.textContent.trim() : e.tagName;
      });
      const focusOn = (text) => {
        let last;
        return waitFor(async () => { last = await focus(); return last === text; },
          { what: () => `the focus on "${text}" (it is on "${last}")`, timeout: 30000 });
      };
      // Tab (or Shift+Tab) until the focus is on `text`: the walk a person makes.
      const tabTo = async (text, back = false) => {
        for (let i = 0; i < 30; i += 1) {
          if ((await focus()) === text) return;
          await key(back ? 'shift+Tab' : 'Tab');
        }
        assert.fail(`no Tab stop "${text}" (the focus is on "${await focus()}")`);
      };
      const h1 = () => app.page.evaluate(() => document.querySelector('h1')?.textContent.trim() ?? '');

      await view.until((s) => s.login, 'the sign-in screen');
      await view.press('Sign in with Tarvo');
      await view.until((s) => s.idle, 'the idle panel');
      await app.call('update_settings', { patch: { org_id: 'org_demo', mode: 'dev', com_port: terminal.port } });
      await app.call('connect_terminal');

      // A paid charge, and one left in doubt by a dropped line.
      await service.control('POST', 'charges', charge('day_paid', 'DAYPAID1', 2300, 'Café e pão'));
      assert.equal((await env.run([link('day_paid')])).status, 0);
      await view.until((s) => s.heading === 'Payment approved', 'the approval');
      await waitFor(async () => (await service.charge('day_paid')).status === 'PAID', { what: 'the recording' });
      await view.until((s) => s.idle, 'back to idle');
      await service.control('POST', 'charges', charge('day_doubt', 'DAYDOUBT1', 4100, 'Mesa 4'));
      await terminal.scenario('line-drop');
      assert.equal((await env.run([link('day_doubt')])).status, 0);
      await view.until((s) => s.heading === 'Check the card terminal', 'the payment in doubt',
        { timeout: 300000 });
      await view.press('Close');
      await view.until((s) => s.idle, 'the idle panel again');
      // The window hid itself at rest: a second launch brings it forward.
      assert.equal((await env.run([])).status, 0);
      await waitFor(ownsKeyboard, { what: 'the program window focused', timeout: 30000 });

      await t.test('Today by Tab and Enter: totals, the doubt, both dialogs', async () => {
        await tabTo('Today at this counter…');
        await key('Return');
        await waitFor(async () => (await h1()) === 'Today at this counter', { what: 'the day report' });
        await focusOn('Back');
        const figures = await app.page.$$eval('.figures .figure', (l) => l.map((e) => e.textContent.trim()));
        assert.deepEqual(figures, ['Approved salesR$23.00 1 operation', 'RefundsR$0.00 0 operations', 'NetR$23.00']);
        assert.match(await app.page.$eval('.day-totals .pending', (e) => e.textContent),
          /1 not confirmed by the card terminal \(R\$41\.00\)/);
        await env.screenshot('day-report');

        for (const [answer, first] of [['The customer was charged', 'INPUT'], ['The customer was not charged', 'Cancel']]) {
          await tabTo(answer);
          await key('Return');
          await view.until((s) => s.dialog === answer, `the dialog "${answer}"`);
          await focusOn(first);
          if (first === 'INPUT') {
            await env.xdotool(['type', '--delay', '40', 'NSU-1']);
            await waitFor(async () => !(await app.page.$eval('.dialog button[type=submit]', (b) => b.disabled)),
              { what: 'Confirm offered once a code is typed' });
            await env.screenshot('day-charged-dialog');
          }
          await key('Escape');
          await view.until((s) => s.dialogs === 0, 'the dialog closed');
          await focusOn(answer);
        }
        assert.equal((await app.call('money_status')).in_doubt, 1, 'nothing was answered');
      });

      await t.test("Save the day's report: files in the documents folder, read back", async () => {
        const documents = path.join(env.home, 'Documents');
        const stem = path.join(documents, `tarvo-pos-day-${dayOf(new Date())}`);
        await tabTo("Save the day's report", true);
        await key('Return');
        await app.page.waitForSelector('.day-notices .saved .files', { timeout: 120000 });
        assert.equal(await focus(), "Save the day's report");
        const shown = await app.page.$eval('.day-notices .saved', (e) => e.textContent);
        assert.ok(shown.includes(documents), shown);

        const csv = fs.readFileSync(`${stem}.csv`, 'utf8');
        assert.ok(csv.startsWith('\ufeff'), 'UTF-8 with a byte-order mark');
        const lines = csv.slice(1).split('\r\n').filter(Boolean);
        assert.equal(lines[0].split(',')[0], 'Date and time');
        assert.equal(lines.length, 3, csv);
        assert.ok(lines.some((l) => l.includes(',day_paid,') && l.includes(',23.00,')), csv);
        const totals = fs.readFileSync(`${stem}-totals.csv`, 'utf8').slice(1).split('\r\n');
        assert.ok(totals.some((l) => l.endsWith(',Approved sales,1,23.00')), totals.join('\n'));

        const a4 = await readPdf(`${stem}-a4.pdf`, env.baseEnv());
        assert.deepEqual([Math.round(a4.width), Math.round(a4.height)], [595, 842]);
        assert.equal(a4.pages, 1);
        const roll = await readPdf(`${stem}-80mm.pdf`, env.baseEnv());
        assert.ok(Math.abs(roll.width - 226.77) < 1.5, `80 mm wide (${roll.width} pt)`);
        assert.ok(roll.pages >= 1);
        for (const pdf of [a4, roll]) {
          for (const text of ['Day report', 'Approved', 'R$23.00', 'R$41.00', 'doubt']) {
            assert.ok(pdf.text.replace(/\s+/g, ' ').includes(text), `${text} in:\n${pdf.text}`);
          }
        }
        fs.mkdirSync(artifactsDir, { recursive: true });
        for (const [pdf, name] of [[`${stem}-a4.pdf`, 'day-report-a4'], [`${stem}-80mm.pdf`, 'day-report-80mm']]) {
          const drawn = await runCommand('pdftoppm', ['-png', '-r', '80', '-f', '1', '-l', '1', '-singlefile',
            pdf, path.join(artifactsDir, name)], { env: env.baseEnv() });
          assert.equal(drawn.status, 0, drawn.stderr);
        }
      });

      await t.test('Print… opens the system print dialog; Escape closes it, the focus comes back', async () => {
        await tabTo('Print…');
        await key('Return');
        const dialog = await waitFor(async () => {
          const found = (await env.xdotool(['search', '--onlyvisible', '--name', '^Print'])).stdout.trim();
          return found.split('\n').filter(Boolean)[0];
        }, { what: 'the print dialog', timeout: 60000 });
        await env.screenshot('day-print-dialog');
        await env.xdotool(['windowactivate', '--sync', dialog]);
        await key('Escape');
        await waitFor(async () => (await env.xdotool(['search', '--onlyvisible', '--name', '^Print'])).stdout.trim() === '',
          { what: 'the print dialog closed' });
        await waitFor(ownsKeyboard, { what: 'the program window focused again', timeout: 30000 });
        await focusOn('Print…');
        assert.equal(await app.page.$$eval('.day-notices .banner.error', (l) => l.length), 0);
      });

      await t.test('a day back and forward again', async () => {
        await tabTo('← Previous day', true);
        await key('Return');
        await waitFor(async () => (await h1()).startsWith('This counter on '), { what: 'the day before' });
        assert.equal(await app.page.$$eval('.entries tbody tr', (l) => l.length), 0);
        await focusOn('← Previous day');
        await key('Tab', 'Return');
        await waitFor(async () => (await h1()) === 'Today at this counter', { what: 'today again' });
        assert.equal(await app.page.$$eval('.entries tbody tr', (l) => l.length), 2);
        assert.notEqual(await focus(), 'BODY');
      });
      await terminal.line(true);
      await terminal.scenario('approve');
    } finally {
      for (const part of started.reverse()) await part.stop();
      await env.close();
    }
  });
