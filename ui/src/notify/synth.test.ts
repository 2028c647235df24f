import { describe, expect, it } from 'vitest';
import { RECIPES, type Recipe, type RecipeName } from './recipes';
import { SAMPLE_RATE, synthesize } from './synth';

const peakOf = (samples: Float32Array) => samples.reduce((max, s) => Math.max(max, Math.abs(s)), 0);
const names = Object.keys(RECIPES) as RecipeName[];

/** Sign changes in a run of samples: twice the frequency times the run's seconds. */
function crossings(samples: Float32Array, from: number, to: number) {
  let count = 0;
  for (let i = from + 1; i < to; i++) if (Math.sign(samples[i]!) !== Math.sign(samples[i - 1]!) && samples[i] !== 0) count++;
  return count;
}

describe('sound synthesis', () => {
  it.each([
    ['message', 10080],
    ['tick', 1920],
    ['sent', 3840],
    ['ringback', 96000],
    ['velna_message', 21600],
    ['velna_tone_bloom', 28800],
    ['velna_call', 86400],
    ['velna_ring_trill', 72000],
  ] as Array<[RecipeName, number]>)('%s is %i samples long', (name, length) => {
    expect(synthesize(RECIPES[name]).length).toBe(length);
  });

  it.each(names.filter((name) => name.startsWith('velna_')))('%s peaks at 0.89 and fades to 0', (name) => {
    const samples = synthesize(RECIPES[name]);
    expect(peakOf(samples)).toBeCloseTo(0.89, 5);
    expect(Math.abs(samples[samples.length - 1]!)).toBe(0);
  });

  it('fades over the last 0.03 s for bloom and horizon, 0.02 s for the others', () => {
    // The fade multiplies by a falling line; at its first sample that is 1, half-way about 0.5.
    const raw = synthesize({ ...RECIPES.velna_tone_bloom, fade: undefined, peak: undefined });
    const faded = synthesize({ ...RECIPES.velna_tone_bloom, peak: undefined });
    const count = Math.round(0.03 * SAMPLE_RATE);
    const at = raw.length - count / 2;
    expect(faded[at]! / raw[at]!).toBeCloseTo((count / 2 - 1) / (count - 1), 4);
    expect(faded[raw.length - count - 1]).toBe(raw[raw.length - count - 1]);
    expect(RECIPES.velna_tone_glass.fade).toBe(0.02);
  });

  it('leaves the interface recipes unnormalised: their peaks stay below their gains', () => {
    expect(peakOf(synthesize(RECIPES.tick))).toBeLessThan(0.22 * 1.1);
    expect(peakOf(synthesize(RECIPES.tick))).toBeGreaterThan(0.15);
    expect(peakOf(synthesize(RECIPES.waiting))).toBeLessThanOrEqual(0.16 + 1e-6);
  });

  it('a silent buffer stays silent when normalised', () => {
    const silent: Recipe = { length: 0.1, notes: [{ shape: 'struck', freq: 440, at: 0, dur: 0.1, gain: 0 }], peak: 0.89, fade: 0.02 };
    expect(synthesize(silent).every((s) => s === 0)).toBe(true);
  });

  it('clamps overlapping loud notes to -1..1', () => {
    const loud: Recipe = { length: 0.05, notes: [0, 0].map(() => ({ shape: 'flat' as const, freq: 100, at: 0, dur: 0.05, gain: 0.9 })) };
    const samples = synthesize(loud);
    expect(peakOf(samples)).toBe(1);
    expect(samples.filter((s) => Math.abs(s) === 1).length).toBeGreaterThan(10);
  });

  it('cuts notes at the end of the buffer', () => {
    const late: Recipe = { length: 0.01, notes: [{ shape: 'bell', freq: 1000, at: 0.005, dur: 1, gain: 0.5 }] };
    const samples = synthesize(late);
    expect(samples.length).toBe(240);
    expect(samples.slice(0, 120).every((s) => s === 0)).toBe(true);
    expect(peakOf(samples.slice(121))).toBeGreaterThan(0);
  });

  it('computes bell samples from phase, partials, ramp and envelope', () => {
    const samples = synthesize(RECIPES.tick);
    // 72 samples in, the 6 ms ramp is half-way; the phase advanced 72 steps at 1568 Hz.
    const t = 72 / SAMPLE_RATE;
    const phase = (72 * 2 * Math.PI * 1568) / SAMPLE_RATE;
    const expected = 0.22 * 0.5 * Math.exp((-5 * t) / 0.08) * (Math.sin(phase) + 0.1 * Math.sin(2 * phase));
    expect(samples[72]).toBeCloseTo(expected, 6);
    expect(samples[0]).toBe(0);
  });

  it('computes struck samples with their decaying overtones', () => {
    // Before the second note starts, two samples of the first keep their ratio through normalisation.
    const samples = synthesize(RECIPES.velna_message);
    const value = (k: number) => {
      const t = k / SAMPLE_RATE;
      const w = 2 * Math.PI * 659.26 * t;
      return Math.exp(-7 * t) * (Math.sin(w) + 0.28 * Math.sin(2 * w) * Math.exp(-10.5 * t) + 0.08 * Math.sin(3 * w) * Math.exp(-17.5 * t));
    };
    expect(samples[500]! / samples[1700]!).toBeCloseTo(value(500) / value(1700), 4);
  });

  it('glides the sent sound up an octave', () => {
    const samples = synthesize(RECIPES.sent);
    const quarter = samples.length / 4;
    const first = crossings(samples, 0, quarter);
    const last = crossings(samples, 3 * quarter, samples.length);
    // Average frequencies over the quarters: 585 Hz and 975 Hz.
    expect(first).toBeGreaterThan(2 * 585 * 0.04 - 3);
    expect(first).toBeLessThan(2 * 585 * 0.04 + 3);
    expect(last).toBeGreaterThan(2 * 975 * 0.04 - 3);
    expect(last).toBeLessThan(2 * 975 * 0.04 + 3);
  });

  it('repeats the ringtones at their second start', () => {
    const samples = synthesize({ ...RECIPES.velna_ring_marimba, peak: undefined, fade: undefined });
    const second = Math.round(1.1 * SAMPLE_RATE);
    for (const k of [10, 500, 3000]) expect(samples[second + k]).toBeCloseTo(samples[k]!, 5);
  });
});
