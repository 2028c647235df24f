// A tone chosen from a list, with a button that plays it.
import type { RecipeName } from './recipes';
import { player, RINGTONE_PREVIEW_MS } from './player';
import type { Tone } from './tones';

export interface TonePickerProps {
  label: string;
  tones: Tone[];
  value: string;
  /** The first entry, when the tone may follow another setting. */
  inherit?: { value: string; label: string };
  recipe: (id: string) => RecipeName | null;
  ringtone?: boolean;
  disabled?: boolean;
  onChange: (id: string) => void;
}

export function TonePicker({ label, tones, value, inherit, recipe, ringtone = false, disabled, onChange }: TonePickerProps) {
  const playing = recipe(value);
  const play = () => playing && player.preview(playing, ringtone ? { stopAfterMs: RINGTONE_PREVIEW_MS } : {});
  return (
    <div className="tone-picker">
      <label className="field">
        <span className="field-label">{label}</span>
        <select value={value} disabled={disabled} onChange={(event) => onChange(event.target.value)}>
          {inherit && <option value={inherit.value}>{inherit.label}</option>}
          {tones.map((tone) => (
            <option key={tone.id} value={tone.id}>
              {tone.label}
            </option>
          ))}
        </select>
      </label>
      <button type="button" className="button" aria-label={`Play ${label.toLowerCase()}`} disabled={playing === null} onClick={play}>
        Play
      </button>
    </div>
  );
}
