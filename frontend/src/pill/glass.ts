// The pill's glass: green (the default) or black, with an edge a little brighter on dark themes.
export type Glass = 'green' | 'black';

export const GLASS_KEY = 'kvisla.pillGlass';

export function readGlass(storage: Pick<Storage, 'getItem'> | undefined = globalThis.localStorage): Glass {
  try {
    const raw = storage?.getItem(GLASS_KEY);
    if (raw && JSON.parse(raw) === 'black') return 'black';
  } catch {
    // a damaged value falls back to the default
  }
  return 'green';
}

export function glassColours(glass: Glass, dark: boolean): { background: string; edge: string } {
  if (glass === 'black') return { background: 'rgb(8, 8, 8)', edge: `rgba(255, 255, 255, ${dark ? 0.22 : 0.16})` };
  return { background: 'rgb(36, 57, 45)', edge: `rgba(208, 245, 131, ${dark ? 0.26 : 0.18})` };
}
