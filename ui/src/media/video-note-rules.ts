// Round video messages in the conversation: when one previews by itself
// (muted, looping), and how taps, its end and scrolling move it between idle,
// preview and sound.
import type { MediaDescriptor } from '../core/surface.gen';
import { readableVersion } from './rules';

/** Share of the tile that must be visible for the preview to run. */
export const PREVIEW_VISIBLE = 0.6;
/** A remote note larger than this never starts by itself. */
export const PREVIEW_MAX_BYTES = 8_388_608;

export const OPENING_NOTE = 'Opening the video message';
export const NOTE_FAILED = 'Could not open';
export const PAUSE_NOTE = 'Pause video message';

export type NoteState = 'idle' | 'preview' | 'sound';
/**
 * `check`: what allows a preview changed (visibility, busy, loaded);
 * `hidden`: the tile left the view; `tap`; `ended`: the video with sound ended.
 */
export type NoteEvent = 'check' | 'hidden' | 'tap' | 'ended';

export interface PreviewFacts {
  media: MediaDescriptor;
  /** Share of the tile in view, 0 to 1. */
  visible: number;
  /** Something else has the user's attention (another note with sound, a hidden window). */
  busy: boolean;
  /** The file is the user's own upload, still on this device. */
  local: boolean;
  /** The page has already opened this note. */
  loaded: boolean;
}

export function previewsByItself({ media, visible, busy, local, loaded }: PreviewFacts): boolean {
  if (visible < PREVIEW_VISIBLE || busy) return false;
  return local || loaded || (readableVersion(media.version) && media.size <= PREVIEW_MAX_BYTES);
}

/** The next state; `canPreview` is `previewsByItself` now. */
export function nextNoteState(state: NoteState, event: NoteEvent, canPreview: boolean): NoteState {
  const settled: NoteState = canPreview ? 'preview' : 'idle';
  switch (event) {
    case 'hidden':
      return 'idle';
    case 'tap':
      return state === 'sound' ? settled : 'sound';
    case 'ended':
      return state === 'sound' ? settled : state;
    case 'check':
      return state === 'sound' ? state : settled;
  }
}

/** The button's accessible name in each state. */
export function noteLabel(state: NoteState, duration: string | null): string {
  if (state === 'sound') return PAUSE_NOTE;
  return duration ? `Play video message, ${duration}` : 'Play video message';
}
