// Pieces both text tables build their entries from.

export function versionPart(version) {
  return typeof version === 'string' && version !== '' ? ` (PlugPag ${version})` : '';
}
