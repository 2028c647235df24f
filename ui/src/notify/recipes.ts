// The sound recipes: notes laid out in time, synthesised by synth.ts.

export type Shape = 'struck' | 'bell' | 'flat';

export interface Note {
  shape: Shape;
  /** Start, seconds. */
  at: number;
  /** Duration, seconds. */
  dur: number;
  /** Hertz at the start. */
  freq: number;
  /** Hertz at the end, gliding linearly ("bell" and "flat"). */
  to?: number;
  gain: number;
  /** Amplitudes of the 2nd, 3rd … harmonics ("bell" and "flat"). */
  partials?: number[];
  /** Decay rate of a "struck" note. */
  decay?: number;
}

export interface Recipe {
  /** Seconds. */
  length: number;
  notes: Note[];
  /** The largest absolute sample after synthesis, when set. */
  peak?: number;
  /** Seconds of linear fade to silence at the end, when set. */
  fade?: number;
}

const struck = (freq: number, at: number, gain: number, decay: number, dur: number): Note => ({ shape: 'struck', freq, at, gain, decay, dur });

/** The same run of notes again from each of `starts`. */
const repeated = (starts: number[], run: (start: number) => Note[]) => starts.flatMap(run);

/** Struck notes `apart` seconds from each other, from `start`. */
const arpeggio = (start: number, freqs: number[], apart: number, gain: number, decay: number, dur: number) =>
  freqs.map((freq, i) => struck(freq, start + i * apart, gain, decay, dur));

// The device's own tones are louder and shaped alike: one peak, a short fade.
const velna = (length: number, notes: Note[], fade = 0.02): Recipe => ({ length, notes, peak: 0.89, fade });

export const RECIPES = {
  message: {
    length: 0.42,
    notes: [
      { shape: 'bell', freq: 784, at: 0, dur: 0.22, gain: 0.42, partials: [0.18] },
      { shape: 'bell', freq: 1046.5, at: 0.09, dur: 0.33, gain: 0.46, partials: [0.14] },
    ],
  },
  tick: { length: 0.08, notes: [{ shape: 'bell', freq: 1568, at: 0, dur: 0.08, gain: 0.22, partials: [0.1] }] },
  sent: { length: 0.16, notes: [{ shape: 'bell', freq: 520, to: 1040, at: 0, dur: 0.16, gain: 0.3 }] },
  ringback: { length: 4, notes: [{ shape: 'flat', freq: 425, at: 0, dur: 1, gain: 0.32, partials: [0.15] }] },
  busy: {
    length: 2,
    notes: [0, 0.5, 1, 1.5].map((at): Note => ({ shape: 'flat', freq: 425, at, dur: 0.25, gain: 0.32, partials: [0.15] })),
  },
  waiting: { length: 5, notes: [0, 0.35].map((at): Note => ({ shape: 'flat', freq: 425, at, dur: 0.18, gain: 0.16 })) },
  ended: {
    length: 0.4,
    notes: [
      { shape: 'flat', freq: 660, at: 0, dur: 0.14, gain: 0.3 },
      { shape: 'bell', freq: 495, at: 0.16, dur: 0.22, gain: 0.3 },
    ],
  },
  velna_message: velna(0.9, [struck(659.26, 0, 0.8, 7, 0.9), struck(987.77, 0.13, 0.7, 6, 0.77)]),
  velna_tone_chime: velna(0.8, [struck(1046.5, 0, 0.6, 8, 0.6), struck(1318.51, 0.09, 0.55, 8, 0.6), struck(1567.98, 0.18, 0.5, 6, 0.62)]),
  velna_tone_drop: velna(0.5, [
    { shape: 'bell', freq: 1500, to: 650, at: 0, dur: 0.12, gain: 0.7 },
    { shape: 'bell', freq: 1300, at: 0.14, dur: 0.3, gain: 0.3, partials: [0.1] },
  ]),
  velna_tone_bloom: velna(1.2, [struck(440, 0, 0.6, 3.5, 1.2), struck(659.25, 0.02, 0.45, 3.5, 1.18), struck(880, 0.25, 0.35, 4, 0.95)], 0.03),
  velna_tone_glass: velna(0.9, [struck(2093, 0, 0.6, 6, 0.9), struck(2637.02, 0.11, 0.45, 5, 0.79)]),
  velna_tone_knock: velna(0.4, [struck(330, 0, 0.8, 18, 0.26), struck(330, 0.14, 0.8, 18, 0.26)]),
  velna_call: velna(3.6, repeated([0, 1.1], (start) => arpeggio(start, [783.99, 987.77, 1174.66], 0.16, 0.75, 4.5, 0.9))),
  velna_ring_marimba: velna(3.2, repeated([0, 1.1], (start) => arpeggio(start, [523.25, 659.25, 783.99, 659.25, 1046.5], 0.15, 0.7, 9, 0.5))),
  velna_ring_pulse: velna(
    2.6,
    [880, 1760, 880, 1760].map((freq, i): Note => ({ shape: 'bell', freq, at: [0, 0.2, 0.7, 0.9][i]!, dur: 0.14, gain: 0.5, partials: [0.25] })),
  ),
  velna_ring_horizon: velna(4, arpeggio(0, [587.33, 739.99, 880, 1174.66], 0.35, 0.55, 2.5, 1.6), 0.03),
  velna_ring_trill: velna(
    3,
    repeated([0, 1.2], (start) =>
      Array.from({ length: 16 }, (_, i): Note => ({ shape: 'flat', freq: i % 2 === 0 ? 1046.5 : 1318.51, at: start + i * 0.05, dur: 0.05, gain: 0.4, partials: [0.2] })),
    ),
  ),
} satisfies Record<string, Recipe>;

export type RecipeName = keyof typeof RECIPES;
