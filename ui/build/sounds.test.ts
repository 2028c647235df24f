import { describe, expect, it } from 'vitest';
import { RECIPES } from '../src/notify/recipes';
import { synthesize } from '../src/notify/synth';
import { prerenderedSounds, soundAssets } from './sounds';

/** Reads a mono 16-bit PCM WAV file back into its rate and samples. */
function readWav(bytes: Uint8Array) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const text = (at: number) => String.fromCharCode(...bytes.slice(at, at + 4));
  expect([text(0), text(8), text(12), text(36)]).toEqual(['RIFF', 'WAVE', 'fmt ', 'data']);
  expect(view.getUint32(4, true)).toBe(bytes.length - 8);
  expect(view.getUint16(20, true)).toBe(1);
  expect(view.getUint16(22, true)).toBe(1);
  expect(view.getUint16(34, true)).toBe(16);
  const length = view.getUint32(40, true) / 2;
  expect(44 + length * 2).toBe(bytes.length);
  return { rate: view.getUint32(24, true), samples: Array.from({ length }, (_, i) => view.getInt16(44 + 2 * i, true)) };
}

describe('pre-rendered sounds', () => {
  it('the build emits message, sent and tick as WAV files', () => {
    const emitted: string[] = [];
    const plugin = soundAssets();
    (plugin.generateBundle as unknown as (this: unknown) => void).call({ emitFile: (file: { fileName: string }) => emitted.push(file.fileName) });
    expect(emitted).toEqual(['sounds/message.wav', 'sounds/sent.wav', 'sounds/tick.wav']);
  });

  it.each([
    ['message', 0.42],
    ['sent', 0.16],
    ['tick', 0.08],
  ] as const)('%s.wav reads back as %f s at 24000 Hz with the synthesised samples', (name, seconds) => {
    const file = prerenderedSounds().find((sound) => sound.fileName === `sounds/${name}.wav`)!;
    const { rate, samples } = readWav(file.source);
    expect(rate).toBe(24000);
    expect(samples.length).toBe(Math.round(seconds * 24000));
    const expected = synthesize(RECIPES[name]);
    const worst = samples.reduce((max, s, i) => Math.max(max, Math.abs(s / 32767 - expected[i]!)), 0);
    expect(worst).toBeLessThanOrEqual(1 / 32767);
    expect(Math.max(...samples.map(Math.abs))).toBeGreaterThan(3000);
  });
});
