// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DisplayMessage, PlayableMedia } from '../core/surface.gen';
import { fakeCore } from '../testing/fake-core';
import { mediaRow, THUMBNAIL } from './fixtures';
import { MediaTile } from './MediaTile';
import type { MediaContent } from './parts';

vi.mock('../core', () => import('../testing/fake-core'));

// The visibility the tiles see: each observer is told the share the test sets.
const observers = new Set<{ callback: IntersectionObserverCallback; target: Element | null }>();
function scrollTo(share: number) {
  act(() => {
    for (const observer of observers) {
      if (observer.target) observer.callback([{ intersectionRatio: share, isIntersecting: share > 0, target: observer.target } as IntersectionObserverEntry], {} as IntersectionObserver);
    }
  });
}

let play: ReturnType<typeof vi.fn>;
let pause: ReturnType<typeof vi.fn>;
let openAnswer: (messageId: string) => Promise<PlayableMedia>;
beforeEach(() => {
  observers.clear();
  vi.stubGlobal(
    'IntersectionObserver',
    class {
      entry: { callback: IntersectionObserverCallback; target: Element | null };
      constructor(callback: IntersectionObserverCallback) {
        this.entry = { callback, target: null };
        observers.add(this.entry);
      }
      observe(target: Element) {
        this.entry.target = target;
      }
      disconnect() {
        observers.delete(this.entry);
      }
    },
  );
  play = vi.fn(() => Promise.resolve());
  pause = vi.fn();
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(play as unknown as () => Promise<void>);
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(pause as unknown as () => void);
  openAnswer = async (messageId) => ({ handle: `h-${messageId}`, url: `velna-media://localhost/${messageId}`, mode: 'stream' });
  fakeCore.answer('openMedia', ({ messageId }) => openAnswer(messageId));
});
afterEach(() => {
  cleanup();
  fakeCore.reset();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

let rows = 0;
const noteRow = (media: Parameters<typeof mediaRow>[2] = {}, extra: Partial<DisplayMessage> = {}) =>
  mediaRow(`m${++rows}`, 'video', { note: true, duration: 12.4, size: 1_000_000, thumbnail: THUMBNAIL, ...media }, extra);

async function show(message: DisplayMessage) {
  const view = render(<MediaTile message={message} content={message.content as MediaContent} caption={null} />);
  await act(async () => undefined);
  return view;
}
const tile = () => document.querySelector<HTMLButtonElement>('.tile-note')!;
const videoElement = () => document.querySelector<HTMLVideoElement>('video');
const settle = () => act(async () => undefined);

describe('a round video message', () => {
  it('is a round tile, not a poster that opens the viewer', async () => {
    await show(noteRow());
    expect(tile().className).toContain('note-idle');
    expect(document.querySelector('.media')!.className).toContain('media-note');
    expect(document.querySelector('.tile-video')).toBeNull();
    expect(screen.getByRole('button', { name: 'Play video message, 0:12' })).toBe(tile());
    expect(fakeCore.callsOf('openMedia')).toEqual([]);
  });

  it('previews muted and looping when 60 % is in view, and pauses when it leaves', async () => {
    await show(noteRow());
    scrollTo(0.5);
    await settle();
    expect(fakeCore.callsOf('openMedia')).toEqual([]);
    scrollTo(0.6);
    await settle();
    expect(tile().className).toContain('note-preview');
    const video = videoElement()!;
    expect(video.muted).toBe(true);
    expect(video.loop).toBe(true);
    expect(play).toHaveBeenCalledTimes(1);
    scrollTo(0.3);
    await settle();
    expect(tile().className).toContain('note-idle');
    expect(pause).toHaveBeenCalled();
    // Back in view it previews again from the address it already has.
    scrollTo(1);
    await settle();
    expect(tile().className).toContain('note-preview');
    expect(fakeCore.callsOf('openMedia')).toHaveLength(1);
  });

  it('does not preview a large remote note by itself, but plays it on a tap', async () => {
    await show(noteRow({ size: 9_000_000 }));
    scrollTo(1);
    await settle();
    expect(fakeCore.callsOf('openMedia')).toEqual([]);
    let answer!: (media: PlayableMedia) => void;
    openAnswer = (messageId) => new Promise((resolve) => (answer = resolve)).then(() => ({ handle: 'h', url: `velna-media://localhost/${messageId}`, mode: 'stream' as const }));
    fireEvent.click(tile());
    await settle();
    expect(screen.getByRole('status').textContent).toBe('Opening the video message');
    expect(tile().getAttribute('aria-label')).toBe('Pause video message');
    await act(async () => answer({ handle: 'h', url: 'x', mode: 'stream' }));
    expect(screen.queryByRole('status')).toBeNull();
    const video = videoElement()!;
    expect(video.muted).toBe(false);
    expect(video.loop).toBe(false);
    expect(play).toHaveBeenCalledTimes(1);
    // The end returns to the preview: the note is loaded now, whatever its size.
    fireEvent.ended(video);
    await settle();
    expect(tile().className).toContain('note-preview');
    expect(videoElement()!.muted).toBe(true);
  });

  it('plays with sound from the start on a tap, and a second tap returns to the preview', async () => {
    await show(noteRow());
    scrollTo(1);
    await settle();
    const video = videoElement()!;
    video.currentTime = 5;
    fireEvent.click(tile());
    await settle();
    expect(tile().className).toContain('note-sound');
    expect(video.currentTime).toBe(0);
    expect(video.muted).toBe(false);
    fireEvent.click(tile());
    await settle();
    expect(tile().className).toContain('note-preview');
    expect(tile().getAttribute('aria-label')).toBe('Play video message, 0:12');
  });

  it('stops its sound when scrolled out of view', async () => {
    await show(noteRow());
    fireEvent.click(tile());
    await settle();
    scrollTo(1);
    await settle();
    expect(tile().className).toContain('note-sound');
    scrollTo(0.2);
    await settle();
    expect(tile().className).toContain('note-sound');
    scrollTo(0);
    await settle();
    expect(tile().className).toContain('note-idle');
  });

  it('keeps a second note from previewing while the first has the sound, and hands the sound over', async () => {
    const first = noteRow();
    const second = noteRow();
    render(
      <>
        <MediaTile message={first} content={first.content as MediaContent} caption={null} />
        <MediaTile message={second} content={second.content as MediaContent} caption={null} />
      </>,
    );
    const [one, two] = [...document.querySelectorAll<HTMLButtonElement>('.tile-note')];
    fireEvent.click(one);
    await settle();
    scrollTo(1);
    await settle();
    expect(one.className).toContain('note-sound');
    expect(two.className).toContain('note-idle');
    fireEvent.click(two);
    await settle();
    expect(two.className).toContain('note-sound');
    expect(one.className).not.toContain('note-sound');
  });

  it.each([
    ['the core cannot open it', () => Promise.reject('This file could not be downloaded. Try again.')],
    ['the video does not load', null],
  ])('says "Could not open" when %s', async (_, failing) => {
    if (failing) openAnswer = failing as typeof openAnswer;
    await show(noteRow());
    fireEvent.click(tile());
    await settle();
    const video = videoElement();
    if (video) fireEvent.error(video);
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('Could not open');
    expect(tile().className).toContain('note-idle');
    // A broken note never previews by itself.
    scrollTo(1);
    await settle();
    expect(tile().className).toContain('note-idle');
  });

  it('does not preview while the window is hidden', async () => {
    vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    await show(noteRow());
    scrollTo(1);
    await settle();
    expect(tile().className).toContain('note-idle');
  });
});
