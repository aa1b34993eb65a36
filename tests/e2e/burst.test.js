// A burst of charge links, each opened as a second launch a few at a time:
// the program stays alive and answering, and once the burst is over the page
// is on the last link.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Env, waitFor } from './harness.js';
import { PageView } from './page-view.js';
import { startStandIns } from './stand-ins.js';

const links = 1000;
const concurrency = 6;

test('1,000 links through second launches leave the program on the last one', async () => {
  const env = await Env.create({ language: 'en_US' });
  const started = [];
  try {
    await startStandIns(env, started);
    const app = await env.launch();
    const view = new PageView(app);
    await view.until((s) => s.login, 'the sign-in screen');
    await view.press('Sign in with Tarvo');
    await view.until((s) => s.idle, 'the idle panel');

    // Every link but the last names a paid charge (refused before any terminal
    // call); the last one a cancelled charge, which reads differently.
    let next = 0;
    const failures = [];
    const worker = async () => {
      while (next < links - 1) {
        next += 1;
        const run = await env.run(
          [`tarvo-billing://charge/ch_demo_paid?org=org_demo&mode=dev&n=${next}`]);
        if (run.status !== 0) failures.push(run);
      }
    };
    await Promise.all(Array.from({ length: concurrency }, worker));
    assert.deepEqual(failures, []);
    assert.ok(app.child.running, app.output);

    await app.clearEvents();
    const last = await env.run(['tarvo-billing://charge/ch_demo_canceled?org=org_demo&mode=prod']);
    assert.equal(last.status, 0, last.stderr);
    await view.until((s) => s.heading === 'This charge is no longer waiting for payment.',
      'the page on the last link');
    await waitFor(async () => (await app.call('app_info')).settings.mode === 'prod',
      { what: 'the last link\'s mode' });
    await env.screenshot('burst-last-link');
    // Nothing of the burst arrives after the last link.
    const events = (await app.events()).filter((e) => e.name === 'charge-link');
    assert.ok(events.length >= 1 && events.length <= 2, JSON.stringify(events));
    assert.equal((await view.snapshot()).heading, 'This charge is no longer waiting for payment.');
    assert.ok(app.child.running);
  } finally {
    await env.close();
    for (const s of started.reverse()) await s.stop();
  }
});
