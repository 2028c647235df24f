import { readFileSync } from 'node:fs';
import { runInNewContext } from 'node:vm';
import { describe, expect, it } from 'vitest';

// The start script is served verbatim, so the test runs the shipped file itself.
const source = readFileSync(new URL('../../public/theme.js', import.meta.url), 'utf8');

interface Page {
  stored: string | null | 'throws';
  systemDark: boolean | 'no-matchMedia';
}

function runStartScript({ stored, systemDark }: Page) {
  const root = { dataset: {} as Record<string, string>, style: {} as Record<string, string> };
  const window: Record<string, unknown> = {
    localStorage: {
      getItem(key: string) {
        if (stored === 'throws') throw new Error('storage is disabled');
        return key === 'velna.theme' ? stored : null;
      },
    },
  };
  if (systemDark !== 'no-matchMedia') {
    window.matchMedia = (query: string) => ({
      matches: query === '(prefers-color-scheme: dark)' && systemDark,
    });
  }
  runInNewContext(source, { window, document: { documentElement: root } });
  return root;
}

const LIGHT = '#F8F7F3';
const DARK = '#121419';

describe('theme start script', () => {
  it.each<[Page, 'light' | 'dark', string]>([
    [{ stored: 'light', systemDark: true }, 'light', LIGHT],
    [{ stored: 'dark', systemDark: false }, 'dark', DARK],
    [{ stored: null, systemDark: true }, 'dark', DARK],
    [{ stored: null, systemDark: false }, 'light', LIGHT],
    [{ stored: 'system', systemDark: true }, 'dark', DARK],
    [{ stored: 'Dark', systemDark: false }, 'light', LIGHT],
    [{ stored: 'throws', systemDark: true }, 'dark', DARK],
    [{ stored: null, systemDark: 'no-matchMedia' }, 'light', LIGHT],
  ])('%o gives %s', (page, theme, colour) => {
    const root = runStartScript(page);
    expect(root.dataset.theme).toBe(theme);
    expect(root.style.colorScheme).toBe(theme);
    expect(root.style.backgroundColor).toBe(colour);
  });
});
