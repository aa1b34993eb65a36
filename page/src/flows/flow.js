// What the charge and refund flows share: the step, the loaded charge, the
// single start (and the load again after it failed), the guard against
// overlapping terminal calls, the auto-hide after a clean finish, and the
// Escape key while money moves.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { client } from '../client.js';
import { useMounted } from '../events.js';
import { AUTO_HIDE_MS, isRecord } from './panel.js';

export function useFlow({ id, info, openPicker, done, finalStep, texts, run }) {
  const [step, setStep] = useState({ name: 'loading' });
  const [charge, setCharge] = useState(undefined);
  const mounted = useMounted();
  const started = useRef(false);
  const running = useRef(false);

  // A replaced flow finishes its calls but shows nothing more.
  const show = (next) => {
    if (mounted.current) setStep(next);
  };

  // Exactly one terminal operation at a time; a second press is ignored.
  const runOnce = async (loaded) => {
    if (running.current) return;
    running.current = true;
    try {
      await run(loaded, show);
    } finally {
      running.current = false;
    }
  };

  const load = async () => {
    show({ name: 'loading' });
    let loaded;
    try {
      loaded = await client.charge(id);
    } catch (rejection) {
      show({ name: 'unavailable', rejection, reload: true });
      return;
    }
    if (!isRecord(loaded)) loaded = {};
    if (typeof loaded.id !== 'string' || loaded.id === '') loaded = { ...loaded, id };
    if (!mounted.current) return;
    setCharge(loaded);
    const refusal = texts.refuse(loaded.status);
    if (refusal) {
      show({ name: 'unavailable', message: refusal });
      return;
    }
    const port = info && info.settings ? info.settings.com_port : '';
    if (typeof port !== 'string' || port === '') {
      show({ name: 'error', message: texts.pickTerminal });
      openPicker();
      return;
    }
    await runOnce(loaded);
  };

  // Started as soon as the flow is on the page, not a frame later: the
  // charge is fetched while the window comes forward.
  useLayoutEffect(() => {
    if (started.current) return;
    started.current = true;
    load();
  }, []);

  useEffect(() => {
    if (step.name !== finalStep || step.billingError !== undefined) return undefined;
    const timer = setTimeout(() => done({ hide: true }), AUTO_HIDE_MS);
    return () => clearTimeout(timer);
  }, [step]);

  const retry = charge ? () => runOnce(charge) : undefined;
  return { step, charge, retry, reloadCharge: load };
}

// While money moves (the terminal works, or the result is being recorded),
// Escape belongs to the flow: it never leaves full screen. onEscape, when
// given, is what it does instead (asking to cancel). A dialog open over the
// flow handles its own Escape (closing it) and keeps it from the title bar.
export function useEscapeWhileMoving(moving, onEscape) {
  // Read at the key press, not when an effect runs: the step drawn on
  // screen decides, from the frame it is drawn in.
  const latest = useRef({ moving, onEscape });
  latest.current = { moving, onEscape };
  useLayoutEffect(() => {
    const onKey = (e) => {
      if (!latest.current.moving || e.key !== 'Escape' || e.defaultPrevented) return;
      if (document.querySelector('.overlay [role=dialog]')) return;
      e.preventDefault();
      e.stopPropagation();
      if (latest.current.onEscape) latest.current.onEscape();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);
}
