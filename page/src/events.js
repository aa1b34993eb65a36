// Hooks around the shell's events and a mounted-flag for async work.
import { useEffect, useRef } from 'preact/hooks';
import { listen } from './client.js';

// Listen to a shell event while the calling view is shown.
export function useShellEvent(name, handler) {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    let unlisten = null;
    let gone = false;
    listen(name, (payload) => latest.current(payload)).then(
      (stop) => {
        if (gone) stop();
        else unlisten = stop;
      },
      () => {},
    );
    return () => {
      gone = true;
      if (unlisten) unlisten();
    };
  }, [name]);
}

// A ref that reads true while the view is mounted; async work checks it
// before showing anything.
export function useMounted() {
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return mounted;
}
