// The text table of this page, chosen once from the browser's languages; the
// document's language follows it, so that screen readers speak the right one.
import { chooseTexts } from './texts.js';

export const t = chooseTexts(navigator.languages, navigator.language);
document.documentElement.lang = t.htmlLang;
