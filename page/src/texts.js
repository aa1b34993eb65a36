// The page's two text tables (texts-pt.js, texts-en.js) and the rule that
// picks one.
import { en } from './texts-en.js';
import { pt } from './texts-pt.js';

export const TEXTS = Object.freeze({ pt, en });

// Same in both languages.
export const PRODUCT = 'Tarvo Billing POS';
export const SITE_TAG = 'Billing · POS';
export const LOGIN_FOOT = 'Moderninha Pro · Moderninha Wifi · Minizinha';
export const LOGO_ALT = 'Tarvo';

// The browser's preferred languages (or its single language when the list is
// empty) decide: the first entry starting with "pt" or "en" wins; English
// otherwise.
export function chooseTexts(languages, language) {
  const list = Array.isArray(languages) && languages.length > 0 ? languages : [language];
  for (const entry of list) {
    if (typeof entry !== 'string') continue;
    const tag = entry.toLowerCase();
    if (tag.startsWith('pt')) return pt;
    if (tag.startsWith('en')) return en;
  }
  return en;
}
