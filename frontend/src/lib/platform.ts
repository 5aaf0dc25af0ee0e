// The platform the pages design for. The desktop stand-ins answer like Windows, so the pages do
// too; a test can set `window.__KVISLA_PLATFORM__` before the page script runs to get another.
export type Platform = 'windows' | 'macos' | 'linux';

const known: readonly Platform[] = ['windows', 'macos', 'linux'];

export function pagePlatform(): Platform {
  const override = (globalThis as { __KVISLA_PLATFORM__?: unknown }).__KVISLA_PLATFORM__;
  return known.includes(override as Platform) ? (override as Platform) : 'windows';
}

// "PC" pages show the Windows and Linux variants of keys and texts.
export function isPc(): boolean {
  const platform = document.documentElement.dataset.platform;
  return platform === 'windows' || platform === 'linux';
}
