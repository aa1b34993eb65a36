// Preact with htm's tagged templates: the page's only view technique.
import { h } from 'preact';
import htm from 'htm';

export const html = htm.bind(h);
