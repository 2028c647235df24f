import { describe, expect, it } from 'vitest';
import type { MediaDescriptor } from '../core/surface.gen';
import { nextNoteState, noteLabel, previewsByItself, type NoteEvent, type NoteState } from './video-note-rules';

const note = (patch: Partial<MediaDescriptor> = {}): MediaDescriptor => ({ mime: 'video/mp4', size: 2_000_000, note: true, ...patch });
const seen = { visible: 1, busy: false, local: false, loaded: false };

describe('a video message previews by itself', () => {
  it.each([
    ['a small remote note in full view', note(), seen, true],
    ['exactly 60 % visible', note(), { ...seen, visible: 0.6 }, true],
    ['59 % visible', note(), { ...seen, visible: 0.59 }, false],
    ['out of view', note(), { ...seen, visible: 0 }, false],
    ['busy', note(), { ...seen, busy: true }, false],
    ['busy even when local', note(), { ...seen, busy: true, local: true }, false],
    ['remote at the size limit', note({ size: 8_388_608 }), seen, true],
    ['remote one byte over the limit', note({ size: 8_388_609 }), seen, false],
    ['large but local', note({ size: 50_000_000 }), { ...seen, local: true }, true],
    ['large but already loaded', note({ size: 50_000_000 }), { ...seen, loaded: true }, true],
    ['remote of version 2', note({ version: 2 }), seen, true],
    ['remote of an unknown version', note({ version: 4 }), seen, false],
    ['remote of an unreadable version', note({ version: Number.NaN }), seen, false],
    ['unknown version but already loaded', note({ version: 4 }), { ...seen, loaded: true }, true],
  ])('%s: %s', (_, media, facts, expected) => {
    expect(previewsByItself({ media, ...facts })).toBe(expected);
  });
});

describe('the states of a video message', () => {
  const cases: Array<[NoteState, NoteEvent, boolean, NoteState]> = [
    ['idle', 'check', true, 'preview'],
    ['idle', 'check', false, 'idle'],
    ['preview', 'check', false, 'idle'],
    ['preview', 'check', true, 'preview'],
    ['sound', 'check', false, 'sound'],
    ['preview', 'hidden', false, 'idle'],
    ['sound', 'hidden', false, 'idle'],
    ['idle', 'tap', false, 'sound'],
    ['preview', 'tap', true, 'sound'],
    ['sound', 'tap', true, 'preview'],
    ['sound', 'tap', false, 'idle'],
    ['sound', 'ended', true, 'preview'],
    ['sound', 'ended', false, 'idle'],
    ['preview', 'ended', true, 'preview'],
    ['idle', 'ended', true, 'idle'],
  ];
  it.each(cases)('%s, then %s (may preview: %s) → %s', (state, event, canPreview, expected) => {
    expect(nextNoteState(state, event, canPreview)).toBe(expected);
  });

  it('names the action of each state', () => {
    expect(noteLabel('idle', '0:12')).toBe('Play video message, 0:12');
    expect(noteLabel('preview', '1:05')).toBe('Play video message, 1:05');
    expect(noteLabel('sound', '0:12')).toBe('Pause video message');
    expect(noteLabel('idle', null)).toBe('Play video message');
  });
});
