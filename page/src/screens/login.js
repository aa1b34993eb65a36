// The sign-in screen shown while nobody is signed in. It takes the keyboard
// when it opens (a sign-out lands here); while the browser sign-in runs, the
// disabled Sign in hands it to "Try again", and a failure gives it back.
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { html } from '../html.js';
import { client } from '../client.js';
import { describeSignInFailure } from '../messages.js';
import { useMounted } from '../events.js';
import { t } from '../lang.js';
import { LOGIN_FOOT, LOGO_ALT, SITE_TAG } from '../texts.js';
import { ArrowIcon } from '../icons.js';

export function LoginScreen({ onSignedIn }) {
  const [waiting, setWaiting] = useState(false);
  const [error, setError] = useState(null);
  const mounted = useMounted();
  const signInRef = useRef(null);
  const againRef = useRef(null);
  useLayoutEffect(() => {
    if (document.querySelector('.overlay [role=dialog]')) return;
    const target = waiting ? againRef.current : signInRef.current;
    if (target && !target.disabled) target.focus({ preventScroll: true });
  }, [waiting]);

  const signIn = async () => {
    setWaiting(true);
    setError(null);
    try {
      await client.login();
      onSignedIn();
    } catch (rejection) {
      if (!mounted.current) return;
      setError(describeSignInFailure(rejection, t));
      setWaiting(false);
    }
  };

  return html`<section class="login">
    <div class="login-grid" aria-hidden="true"></div>
    <div class="login-glow" aria-hidden="true"></div>
    <img class="login-logo" src="logo.png" alt=${LOGO_ALT} />
    <div class="login-content">
      <span class="site-tag">${SITE_TAG}</span>
      <h1 class="login-title">
        ${t.login.title} <span class="accent">${t.login.titleAccent}</span>
      </h1>
      <p class="login-lead">${t.login.lead}</p>
      <div class="login-actions">
        <button type="button" class="site-btn solid" ref=${signInRef} disabled=${waiting}
          onClick=${signIn}>
          ${waiting ? t.login.waiting : html`${t.login.signIn} <${ArrowIcon} />`}
        </button>
        ${waiting &&
        html`<button type="button" class="site-btn outline" ref=${againRef}
          onClick=${() => location.reload()}>
          ${t.actions.retry}
        </button>`}
      </div>
      ${error && html`<p class="login-error" role="alert">${error.text}</p>`}
      ${error && error.code && html`<p class="code">${t.errors.code(error.code)}</p>`}
    </div>
    <p class="login-foot">${LOGIN_FOOT}</p>
  </section>`;
}
