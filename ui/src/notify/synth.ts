// Renders a recipe into samples: 24000 per second, mono, within −1..1.
import type { Note, Recipe } from './recipes';

export const SAMPLE_RATE = 24000;

// Every note rises and falls over 6 ms so it starts and stops without a click.
const RAMP_S = 0.006;
const DEFAULT_DECAY = 5;

function addStruck(out: Float32Array, start: number, note: Note) {
  const decay = note.decay ?? DEFAULT_DECAY;
  const w = 2 * Math.PI * note.freq;
  for (let k = 0; start + k < out.length && k / SAMPLE_RATE < note.dur; k++) {
    const t = k / SAMPLE_RATE;
    const ramp = Math.min(1, t / RAMP_S, (note.dur - t) / RAMP_S);
    const tone =
      Math.sin(w * t) + 0.28 * Math.sin(2 * w * t) * Math.exp(-1.5 * decay * t) + 0.08 * Math.sin(3 * w * t) * Math.exp(-2.5 * decay * t);
    out[start + k] += (note.gain * ramp * Math.exp(-decay * t) * tone) / 1.36;
  }
}

function addHarmonic(out: Float32Array, start: number, note: Note) {
  const amplitudes = [1, ...(note.partials ?? [])];
  const to = note.to ?? note.freq;
  let phase = 0;
  for (let k = 0; start + k < out.length && k / SAMPLE_RATE < note.dur; k++) {
    const t = k / SAMPLE_RATE;
    const ramp = Math.min(1, t / RAMP_S, (note.dur - t) / RAMP_S);
    const envelope = note.shape === 'bell' ? Math.exp((-5 * t) / note.dur) : 1;
    let sum = 0;
    amplitudes.forEach((amplitude, h) => (sum += amplitude * Math.sin((h + 1) * phase)));
    out[start + k] += note.gain * ramp * envelope * sum;
    phase += (2 * Math.PI * (note.freq + ((to - note.freq) * t) / note.dur)) / SAMPLE_RATE;
  }
}

export function synthesize(recipe: Recipe): Float32Array<ArrayBuffer> {
  const out = new Float32Array(Math.round(recipe.length * SAMPLE_RATE));
  for (const note of recipe.notes) {
    const start = Math.round(note.at * SAMPLE_RATE);
    if (note.shape === 'struck') addStruck(out, start, note);
    else addHarmonic(out, start, note);
  }
  if (recipe.fade !== undefined) {
    const count = Math.min(out.length, Math.round(recipe.fade * SAMPLE_RATE));
    const from = out.length - count;
    for (let i = 0; i < count; i++) out[from + i] *= count === 1 ? 0 : (count - 1 - i) / (count - 1);
  }
  if (recipe.peak !== undefined) {
    const largest = out.reduce((max, sample) => Math.max(max, Math.abs(sample)), 0);
    if (largest > 0) for (let i = 0; i < out.length; i++) out[i] *= recipe.peak / largest;
  }
  for (let i = 0; i < out.length; i++) out[i] = Math.max(-1, Math.min(1, out[i]!));
  return out;
}
