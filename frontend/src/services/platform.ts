// The operating system the page runs on, as the page start wrote it on the html element.
export type Platform = 'windows' | 'macos' | 'linux';

export function currentPlatform(): Platform {
  const p = globalThis.document?.documentElement.dataset.platform;
  return p === 'macos' || p === 'linux' ? p : 'windows';
}

// Windows and Linux share the PC variants of keys and texts.
export function isPc(): boolean {
  return currentPlatform() !== 'macos';
}
