// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PlayableMedia } from '../core/surface.gen';
import { fakeCore } from '../testing/fake-core';
import { mediaRow } from './fixtures';
import { Viewer, viewerItems } from './Viewer';

vi.mock('../core', () => import('../testing/fake-core'));

const rows = [
  mediaRow('p1', 'photo', {}, { caption: 'Summit' }),
  mediaRow('t1', 'file'),
  mediaRow('v2', 'video'),
  mediaRow('p3', 'photo', { size: 30_000_000 }),
  mediaRow('gone', 'photo', {}, { deleted: true }),
  mediaRow('p4', 'photo', { version: 9 }),
  mediaRow('p5', 'photo'),
];

beforeEach(() => {
  fakeCore.answer('openMedia', async ({ messageId }): Promise<PlayableMedia> => ({ handle: `h-${messageId}`, url: `velna-media://localhost/${messageId}`, mode: 'blob' }));
});
afterEach(() => {
  cleanup();
  fakeCore.reset();
});

const opened = () => fakeCore.callsOf('openMedia').map((args) => args.messageId);
const released = () => fakeCore.callsOf('releaseMedia').map((args) => args.handle);
const key = async (name: string) => act(async () => void fireEvent.keyDown(window, { key: name }));

async function open(startId: string) {
  const onClose = vi.fn();
  const view = render(<Viewer chatId="c1" items={viewerItems(rows)} startId={startId} onClose={onClose} />);
  await act(async () => undefined);
  return { onClose, view };
}

describe('the viewer', () => {
  it('steps through the photos and videos with buttons and keys, opening photo neighbours ahead and releasing what it leaves', async () => {
    const { onClose, view } = await open('p1');
    expect(screen.getByText('1 of 5')).toBeTruthy();
    expect(screen.getByRole('img', { name: 'Summit' }).getAttribute('src')).toBe('velna-media://localhost/p1');
    expect(screen.getByRole('button', { name: 'Previous' }).hasAttribute('disabled')).toBe(true);
    // The next one is a video: not opened ahead.
    expect(opened()).toEqual(['p1']);

    await act(async () => screen.getByRole('button', { name: 'Next' }).click());
    const video = document.querySelector('video')!;
    expect([video.getAttribute('src'), video.hasAttribute('controls')]).toEqual(['velna-media://localhost/v2', true]);
    // p1 stays open as the neighbour before; p3 is too large to open ahead.
    expect(opened()).toEqual(['p1', 'v2']);

    await key('ArrowRight');
    expect(screen.getByText('3 of 5')).toBeTruthy();
    // Neither the video before nor the photo after is opened ahead.
    expect(opened()).toEqual(['p1', 'v2', 'p3']);
    expect(released()).toEqual(['h-p1', 'h-v2']);

    // A version this build cannot read is not opened; its readable neighbour is.
    await key('ArrowRight');
    expect(screen.getByText('Update Velna to open this file.')).toBeTruthy();
    expect(opened()).toEqual(['p1', 'v2', 'p3', 'p5']);
    expect(released()).toEqual(['h-p1', 'h-v2', 'h-p3']);

    await key('ArrowRight');
    expect(screen.getByRole('button', { name: 'Next' }).hasAttribute('disabled')).toBe(true);
    await key('ArrowRight');
    expect(screen.getByText('5 of 5')).toBeTruthy();
    await key('ArrowLeft');
    await key('ArrowLeft');
    expect(screen.getByText('3 of 5')).toBeTruthy();
    expect(opened()).toEqual(['p1', 'v2', 'p3', 'p5', 'p3']);

    await key('Escape');
    expect(onClose).toHaveBeenCalledTimes(1);
    view.unmount();
    await act(async () => undefined);
    expect(released().sort()).toEqual(['h-p1', 'h-p3', 'h-p3', 'h-p5', 'h-v2']);
  });

  it('keeps Tab inside the viewer', async () => {
    await open('p3');
    const order = () => {
      void fireEvent.keyDown(window, { key: 'Tab' });
      return document.activeElement?.textContent;
    };
    expect([order(), order(), order(), order(), order()]).toEqual(['Save photo', '×', '‹', '›', 'Save photo']);
    fireEvent.keyDown(window, { key: 'Tab', shiftKey: true });
    expect(document.activeElement?.textContent).toBe('›');
  });

  it('shows the download of a video and the text of a failure', async () => {
    fakeCore.answer('openMedia', ({ messageId }) => (messageId === 'v2' ? new Promise(() => undefined) : Promise.reject('This file could not be downloaded. Try again.')));
    fakeCore.setSlice('mediaProgress', 'v2', 0.25);
    await open('v2');
    expect(screen.getByRole('progressbar').textContent).toBe('Downloading 25%');
    await key('ArrowLeft');
    expect(screen.getByRole('alert').textContent).toBe('This file could not be downloaded. Try again.');
  });

  it('keeps showing an upload when its row is replaced by the confirmed one', async () => {
    const sending = [mediaRow('p1', 'photo'), mediaRow('local:u7', 'photo', {}, { clientId: 'u7', seq: 0 }), mediaRow('p5', 'photo')];
    const confirmed = [sending[0], mediaRow('m9', 'photo', {}, { clientId: 'u7', seq: 2 }), sending[2]];
    const view = render(<Viewer chatId="c1" items={sending} startId="local:u7" onClose={() => undefined} />);
    await act(async () => undefined);
    expect(screen.getByText('2 of 3')).toBeTruthy();
    view.rerender(<Viewer chatId="c1" items={confirmed} startId="local:u7" onClose={() => undefined} />);
    await act(async () => undefined);
    expect(screen.getByText('2 of 3')).toBeTruthy();
    expect(document.querySelector('img')!.getAttribute('src')).toBe('velna-media://localhost/m9');
    // Steps go on from the confirmed row.
    await key('ArrowRight');
    expect(screen.getByText('3 of 3')).toBeTruthy();
  });

  it.each([
    ['p1', 'Save photo'],
    ['v2', 'Save video'],
  ])('saves %s with %j', async (id, label) => {
    await open(id);
    await act(async () => screen.getByRole('button', { name: label }).click());
    expect(fakeCore.callsOf('saveMedia')).toEqual([{ chatId: 'c1', messageId: id }]);
  });
});

describe('files in the viewer', () => {
  const files = [
    mediaRow('photo', 'photo'),
    mediaRow('notes', 'file', { mime: 'text/plain', name: 'notes.txt', size: 40 }),
    mediaRow('zip', 'file', { mime: 'application/zip', name: 'a.zip' }),
    mediaRow('long', 'file', { mime: 'text/plain', name: 'log.txt', size: 3 * 1024 * 1024 }),
    mediaRow('song', 'file', { mime: 'audio/mpeg', name: 'song.mp3' }),
    mediaRow('voice', 'voice'),
  ];
  const shownText = 'Shopping <b>list</b>\n- bread';

  beforeEach(() => {
    vi.stubGlobal('fetch', async () => new Response(new TextEncoder().encode(shownText)));
  });
  afterEach(() => vi.unstubAllGlobals());

  async function openFile(startId: string) {
    render(<Viewer chatId="c1" items={viewerItems(files)} startId={startId} onClose={() => undefined} />);
    await act(async () => undefined);
    await act(async () => undefined);
  }

  it('are the rows with a view, stepped through apart from the photos and videos', async () => {
    expect(viewerItems(files).map((m) => m.id)).toEqual(['photo', 'notes', 'long', 'song']);
    await openFile('notes');
    expect(screen.getByRole('dialog', { name: 'Files' })).toBeTruthy();
    expect(screen.getByText('1 of 3')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Save file' })).toBeTruthy();
  });

  it('show a text file as text, never as markup', async () => {
    await openFile('notes');
    const text = screen.getByLabelText('Text');
    expect(text.textContent).toBe(shownText);
    expect(text.querySelector('b')).toBeNull();
  });

  it('say a text file over 2 MiB is too long without opening it', async () => {
    await openFile('long');
    expect(screen.getByText('This file is too long to show. Save it to read it.')).toBeTruthy();
    expect(opened()).toEqual([]);
    expect(screen.getByRole('button', { name: 'Save file' })).toBeTruthy();
  });

  it('play audio without a download control', async () => {
    await openFile('song');
    const audio = document.querySelector('audio')!;
    expect([audio.getAttribute('src'), audio.hasAttribute('controls'), audio.getAttribute('controlslist')]).toEqual(['velna-media://localhost/song', true, 'nodownload']);
  });

  it('say a file that could not be read can be saved', async () => {
    vi.stubGlobal('fetch', async () => new Response(null, { status: 500 }));
    await openFile('notes');
    expect(screen.getByRole('alert').textContent).toBe('This file could not be shown. Save it to open it in another app.');
  });
});
