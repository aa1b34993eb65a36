// The text table of this page, chosen once from the browser's languages.
import { chooseTexts } from './texts.js';

export const t = chooseTexts(navigator.languages, navigator.language);
