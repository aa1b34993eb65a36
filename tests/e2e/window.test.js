// The window and the tray under a real window manager: the tray icon acts on
// the left button's release, not its press, and the frameless window is
// resized by dragging its edges and corners.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { Env, runCommand, waitFor } from './harness.js';


test('tray click acts on release', async () => {
  const env = await Env.create({ tray: true });
  try {
    const app = await env.launch();
    await waitFor(() => app.mainWindowShown(), { what: 'the window at first start' });
    await app.call('hide_window');
    await waitFor(async () => !(await app.mainWindowShown()), { what: 'the window to hide' });

    const icon = await app.trayIcon();
    const x = String(icon.x + Math.floor(icon.width / 2));
    const y = String(icon.y + Math.floor(icon.height / 2));
    await env.xdotool(['mousemove', x, y]);
    await env.xdotool(['mousedown', '1']);
    // The icon's owner has handled the press (and what it posted) once it
    // answers pings sent after it.
    await env.pingWindow(icon.id);
    assert.equal(await app.mainWindowShown(), false, 'shown on the press');
    await env.xdotool(['mouseup', '1']);
    await waitFor(() => app.mainWindowShown(), { timeout: 10000, what: 'the window after the release' });

    // A press on the icon that ends elsewhere opens nothing.
    await app.call('hide_window');
    await waitFor(async () => !(await app.mainWindowShown()), { what: 'the window to hide' });
    await env.xdotool(['mousemove', x, y]);
    await env.xdotool(['mousedown', '1']);
    await env.xdotool(['mousemove', '5', '500']);
    await env.xdotool(['mouseup', '1']);
    await env.pingWindow(icon.id);
    assert.equal(await app.mainWindowShown(), false, 'shown by a release away from the icon');
  } finally {
    await env.close();
  }
});

test('the frameless window resizes by its edges under a window manager', async (t) => {
  const probe = await runCommand('sh', ['-c', 'command -v openbox']);
  if (probe.status !== 0) {
    t.skip('openbox is not installed');
    return;
  }
  const env = await Env.create({ ownDisplay: true });
  // The window manager, started again should it end before it took the
  // display (it says why on its error output).
  let wm;
  let wmOutput = '';
  const startWm = () => {
    wm = spawn('openbox', ['--sm-disable'], { env: env.baseEnv(), stdio: ['ignore', 'ignore', 'pipe'],
      detached: true });
    wm.stderr.on('data', (d) => { wmOutput += d; });
  };
  startWm();
  try {
    await waitFor(async () => {
      if (wm.exitCode !== null || wm.signalCode !== null) startWm();
      return (await runCommand('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'],
        { env: env.baseEnv() })).stdout.includes('window id');
    }, { what: () => `the window manager (openbox said: ${wmOutput.trim() || 'nothing'})`,
      timeout: 120000, interval: 250 });
    const app = await env.launch();
    await waitFor(() => app.mainWindowShown(), { what: 'the window' });
    const main = async () => (await app.windows()).find((w) => w.name === 'Tarvo Billing POS' && w.width >= 900);
    const before = await main();

    // Right edge: wider; bottom-right corner: wider and taller.
    const drags = [
      { what: 'right edge', from: (w) => [w.x + w.width - 2, w.y + Math.floor(w.height / 2)], by: [120, 0] },
      { what: 'bottom-right corner', from: (w) => [w.x + w.width - 3, w.y + w.height - 3], by: [-60, 80] },
    ];
    // The press comes once the program has seen the pointer over the edge:
    // the display then shows the resize pointer the window set there, not
    // the page's pointer from over the middle of the window. The pointer
    // moves once the window manager has taken the drag: its own resize
    // pointer replaces the window's.
    const sameCursor = (a, b) => a.serial === b.serial && a.name === b.name;
    let edgeCursor = null;  // the last drag's
    const dragOnce = async (drag, from) => {
      const page = await waitFor(async () => {
        const w = (await main()) ?? from;
        await env.xdotool(['mousemove', String(w.x + Math.floor(w.width / 2)),
          String(w.y + Math.floor(w.height / 2))]);
        const c = await env.pointerCursor();
        return (!edgeCursor || !sameCursor(c, edgeCursor)) && c;
      }, { what: 'the page\'s pointer over the middle of the window' });
      // Aimed at where the edge is now: the window manager may still be
      // placing a window that has just appeared. Each look moves the pointer
      // by a pixel inside the strip: the page's own pointer, set a moment
      // late, may have covered the strip's, and a move puts it back.
      let fx;
      let fy;
      let seen;
      let looks = 0;
      edgeCursor = await waitFor(async () => {
        const inward = (looks++) % 2;
        [fx, fy] = drag.from((await main()) ?? from);
        fx -= inward;
        await env.xdotool(['mousemove', String(fx), String(fy)]);
        seen = await env.pointerCursor();
        return !sameCursor(seen, page) && seen;
      }, { what: () => `the resize pointer over the ${drag.what} at ${fx},${fy} ` +
        `(the pointer shows ${JSON.stringify(seen)})` });
      await env.xdotool(['mousedown', '1']);
      await waitFor(async () => !sameCursor(await env.pointerCursor(), edgeCursor),
        { what: `the window manager to take the ${drag.what} drag` });
      for (let step = 1; step <= 5; step += 1) {
        await env.xdotool(['mousemove', String(fx + (drag.by[0] * step) / 5), String(fy + (drag.by[1] * step) / 5)]);
      }
      await env.xdotool(['mouseup', '1']);
    };
    let last = before;
    for (const drag of drags) {
      const expectWidth = last.width + drag.by[0];
      const expectHeight = last.height + drag.by[1];
      const reached = async () => {
        const w = await main();
        return w && Math.abs(w.width - expectWidth) <= 6 && Math.abs(w.height - expectHeight) <= 6 && w;
      };
      await dragOnce(drag, last);
      last = await waitFor(reached,
        { timeout: 10000, what: `${drag.what} drag to ${expectWidth}x${expectHeight}` });
    }
    assert.ok(last.width > before.width && last.height > before.height);
    // The page fills the new size.
    await waitFor(async () => {
      const [w, h] = await app.page.evaluate(() => [window.innerWidth, window.innerHeight]);
      return Math.abs(w - last.width) <= 2 && Math.abs(h - last.height) <= 2;
    }, { timeout: 10000, what: `the page to fill ${last.width}x${last.height}` });
  } finally {
    try { process.kill(-wm.pid, 'SIGTERM'); } catch {}
    await env.close();
  }
});
