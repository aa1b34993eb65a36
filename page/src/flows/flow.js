// What the charge and refund flows share: the step, the loaded charge, the
// single start, the guard against overlapping terminal calls and the
// auto-hide after a clean finish.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { client } from '../client.js';
import { errorText } from '../format.js';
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

  // Started as soon as the flow is on the page, not a frame later: the
  // charge is fetched while the window comes forward.
  useLayoutEffect(() => {
    if (started.current) return;
    started.current = true;
    (async () => {
      show({ name: 'loading' });
      let loaded;
      try {
        loaded = await client.charge(id);
      } catch (rejection) {
        show({ name: 'unavailable', message: errorText(rejection) });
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
    })();
  }, []);

  useEffect(() => {
    if (step.name !== finalStep || step.billingError !== undefined) return undefined;
    const timer = setTimeout(() => done({ hide: true }), AUTO_HIDE_MS);
    return () => clearTimeout(timer);
  }, [step]);

  const retry = charge ? () => runOnce(charge) : undefined;
  return { step, charge, retry };
}
