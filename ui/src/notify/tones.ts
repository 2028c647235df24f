// Message tones and ringtones: their ids, labels and the recipes they play.
import type { RecipeName } from './recipes';

export interface Tone {
  id: string;
  label: string;
}

export const MESSAGE_TONES: Tone[] = [
  { id: 'velna', label: 'Velna' },
  { id: 'chime', label: 'Chime' },
  { id: 'drop', label: 'Drop' },
  { id: 'bloom', label: 'Bloom' },
  { id: 'glass', label: 'Glass' },
  { id: 'knock', label: 'Knock' },
  { id: 'none', label: 'None' },
];

export const RINGTONES: Tone[] = [
  { id: 'velna', label: 'Velna' },
  { id: 'marimba', label: 'Marimba' },
  { id: 'pulse', label: 'Pulse' },
  { id: 'horizon', label: 'Horizon' },
  { id: 'trill', label: 'Trill' },
];

export const DEFAULT_TONE = 'velna';

const known = (tones: Tone[], id: string | null | undefined) => (tones.some((tone) => tone.id === id) ? id! : DEFAULT_TONE);

/** The recipe a message tone plays, null for "none"; unknown ids play the default. */
export function messageToneRecipe(id: string | null | undefined): RecipeName | null {
  const tone = known(MESSAGE_TONES, id);
  if (tone === 'none') return null;
  // The interface plays its own lighter recipe for the default tone.
  return tone === DEFAULT_TONE ? 'message' : (`velna_tone_${tone}` as RecipeName);
}

/** The recipe a ringtone plays; unknown ids play the default. */
export function ringtoneRecipe(id: string | null | undefined): RecipeName {
  const tone = known(RINGTONES, id);
  return tone === DEFAULT_TONE ? 'velna_call' : (`velna_ring_${tone}` as RecipeName);
}
