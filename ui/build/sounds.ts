import type { Plugin } from 'vite';
import { RECIPES } from '../src/notify/recipes.ts';
import { synthesize } from '../src/notify/synth.ts';
import { encodeWav } from '../src/notify/wav.ts';

/** The sounds carried pre-rendered among the assets, rendered by the same code the page plays them with. */
export const PRERENDERED = ['message', 'sent', 'tick'] as const;

export function prerenderedSounds(): Array<{ fileName: string; source: Uint8Array }> {
  return PRERENDERED.map((name) => ({ fileName: `sounds/${name}.wav`, source: encodeWav(synthesize(RECIPES[name])) }));
}

/** Adds /sounds/*.wav to the built files. */
export function soundAssets(): Plugin {
  return {
    name: 'velna:sound-assets',
    apply: 'build',
    generateBundle() {
      for (const file of prerenderedSounds()) this.emitFile({ type: 'asset', ...file });
    },
  };
}
