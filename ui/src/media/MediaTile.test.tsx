// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DisplayMessage, PlayableMedia } from '../core/surface.gen';
import { fakeCore } from '../testing/fake-core';
import { mediaRow, PLACEHOLDER, THUMBNAIL, upload } from './fixtures';
import { MediaTile } from './MediaTile';
import type { MediaContent } from './parts';
import { SaveToasts } from './SaveToasts';

vi.mock('../core', () => import('../testing/fake-core'));

let tileWidth = 300;
beforeEach(() => {
  tileWidth = 300;
  vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockImplementation(() => tileWidth);
  Object.defineProperty(window, 'devicePixelRatio', { configurable: true, value: 1 });
  fakeCore.answer('openMedia', async ({ messageId }): Promise<PlayableMedia> => ({ handle: `h-${messageId}`, url: `velna-media://localhost/${messageId}`, mode: 'blob' }));
});
afterEach(() => {
  cleanup();
  fakeCore.reset();
  vi.restoreAllMocks();
});

const renderTile = async (message: DisplayMessage, onOpen?: (id: string) => void) => {
  const view = render(<MediaTile message={message} content={message.content as MediaContent} caption={null} onOpen={onOpen} />);
  await act(async () => undefined);
  return view;
};

describe('outgoing media', () => {
  it('shows the progress of a sending file and cancels it', async () => {
    await renderTile(mediaRow('local:u1', 'photo', { thumbnail: THUMBNAIL }, { senderId: 'me', seq: 0, status: 'sending', upload: upload({ progress: 0.42 }) }));
    expect(screen.getByRole('progressbar', { name: 'Sending' }).getAttribute('value')).toBe('42');
    await act(async () => screen.getByRole('button', { name: 'Cancel upload' }).click());
    expect(fakeCore.callsOf('cancelUpload')).toEqual([{ id: 'u1' }]);
    expect(screen.queryByRole('button', { name: 'Retry' })).toBeNull();
  });

  it.each([
    [{ errorCode: 'slow_connection', error: 'The connection is too slow to send this file.', canSendSmaller: true }, 'Not sent. The connection is too slow for this file.', true],
    [{ errorCode: 'missing_file', error: 'This file is no longer on this device. Attach it again.' }, 'Not sent. The file is no longer on this device.', false],
    [{ errorCode: null, error: 'Upload failed (502)' }, 'Not sent. Network lost.', false],
  ])('a failed upload %j says %j, retries, and offers a smaller copy: %s', async (failure, label, smaller) => {
    await renderTile(mediaRow('local:u1', 'photo', {}, { senderId: 'me', seq: 0, status: 'failed', upload: upload({ status: 'failed', ...failure }) }));
    expect(screen.getByRole('alert').textContent).toBe(label);
    expect(screen.queryByRole('button', { name: 'Cancel upload' })).toBeNull();
    await act(async () => screen.getByRole('button', { name: 'Retry' }).click());
    expect(fakeCore.callsOf('retryUpload')).toEqual([{ id: 'u1' }]);
    const smallerButton = screen.queryByRole('button', { name: 'Send a smaller copy' });
    expect(smallerButton !== null).toBe(smaller);
    if (smallerButton) {
      await act(async () => smallerButton.click());
      expect(fakeCore.callsOf('sendSmaller')).toEqual([{ id: 'u1' }]);
    }
  });

  it('says the user is offline when the page has no connection', async () => {
    vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
    await renderTile(mediaRow('local:u1', 'file', {}, { upload: upload({ status: 'failed', error: 'The upload was interrupted.' }) }));
    expect(screen.getByRole('alert').textContent).toBe('Not sent. You are offline.');
  });
});

describe('received media', () => {
  it.each(['photo', 'video', 'voice', 'file'] as const)('a %s of an unknown version asks for an update and calls nothing', async (kind) => {
    await renderTile(mediaRow('m1', kind, { version: 4, name: 'thing', placeholder: PLACEHOLDER }), () => undefined);
    expect(screen.getByText('Update Velna to open this file.')).toBeTruthy();
    expect(screen.queryByRole('button')).toBeNull();
    expect(fakeCore.calls).toEqual([]);
  });

  it.each([
    ['no previews: always', {}, 100, true],
    ['both previews, narrow tile: never', { placeholder: PLACEHOLDER, thumbnail: THUMBNAIL }, 200, false],
    ['both previews, wide tile: loads', { placeholder: PLACEHOLDER, thumbnail: THUMBNAIL }, 400, true],
    ['both previews, wide but large: never', { placeholder: PLACEHOLDER, thumbnail: THUMBNAIL, size: 5_000_000 }, 400, false],
  ])('a photo tile with %s', async (_, media, width, loads) => {
    tileWidth = width;
    const view = await renderTile(mediaRow('m1', 'photo', media), () => undefined);
    const full = document.querySelector('img.tile-full');
    expect(fakeCore.callsOf('openMedia')).toEqual(loads ? [{ chatId: 'c1', messageId: 'm1' }] : []);
    expect(full?.getAttribute('src') ?? null).toBe(loads ? 'velna-media://localhost/m1' : null);
    view.unmount();
    expect(fakeCore.callsOf('releaseMedia')).toEqual(loads ? [{ handle: 'h-m1' }] : []);
  });

  it('draws the blurred placeholder under the sharp thumbnail, the thumbnail blurred without one, and never fetches a video', async () => {
    const both = await renderTile(mediaRow('m1', 'photo', { placeholder: PLACEHOLDER, thumbnail: THUMBNAIL }));
    expect([...document.querySelectorAll('img')].map((img) => [img.className, img.getAttribute('src')])).toEqual([
      ['tile-blur', PLACEHOLDER],
      ['tile-thumb', THUMBNAIL],
    ]);
    both.unmount();
    const opened = vi.fn();
    await renderTile(mediaRow('v1', 'video', { thumbnail: THUMBNAIL, duration: 75 }), opened);
    expect([...document.querySelectorAll('img')].map((img) => [img.className, img.getAttribute('src')])).toEqual([['tile-blur', THUMBNAIL]]);
    await act(async () => screen.getByRole('button', { name: 'Play video, 1:15' }).click());
    expect(opened).toHaveBeenCalledWith('v1');
    expect(fakeCore.callsOf('openMedia')).toEqual([]);
  });

  it('shows how far the core has fetched a photo', async () => {
    fakeCore.answer('openMedia', () => new Promise(() => undefined));
    fakeCore.setSlice('mediaProgress', 'm1', 0.37);
    await renderTile(mediaRow('m1', 'photo'));
    expect(screen.getByRole('progressbar', { name: 'Downloading' }).textContent).toBe('37%');
  });

  it('shows a file with its name, size and document summary', async () => {
    await renderTile(mediaRow('f1', 'file', { name: 'plan.pdf', size: 1_572_864, doc: { kind: 'pdf', pages: 12, title: null } }));
    expect(screen.getByText('plan.pdf')).toBeTruthy();
    expect(screen.getByText('1.5 MB · PDF · 12 pages')).toBeTruthy();
  });

  it.each([
    ['a PDF', { mime: 'application/pdf', name: 'plan.pdf' }, true],
    ['a Word file named without a type', { mime: '', name: 'plan.docx' }, true],
    ['a zip', { mime: 'application/zip', name: 'photos.zip' }, false],
  ])('opens %s in the viewer from its name: %j', async (_, media, opens) => {
    const onOpen = vi.fn();
    await renderTile(mediaRow('f2', 'file', media), onOpen);
    const name = screen.getByText(media.name).closest('button');
    expect(name !== null).toBe(opens);
    name?.click();
    expect(onOpen.mock.calls).toEqual(opens ? [['f2']] : []);
  });

  it.each([
    ['voice', 'Save voice message'],
    ['file', 'Save file'],
  ] as const)('a %s tile saves through the core with %j', async (kind, label) => {
    await renderTile(mediaRow('m9', kind));
    await act(async () => screen.getByRole('button', { name: label }).click());
    expect(fakeCore.callsOf('saveMedia')).toEqual([{ chatId: 'c1', messageId: 'm9' }]);
  });

  it('shows why a save could not start', async () => {
    fakeCore.answer('saveMedia', async () => {
      throw 'This file is not on this device yet.';
    });
    await renderTile(mediaRow('m9', 'file'));
    await act(async () => screen.getByRole('button', { name: 'Save file' }).click());
    expect(screen.getByRole('alert').textContent).toBe('This file is not on this device yet.');
  });
});

describe('the voice player', () => {
  it('opens the message on the first press, plays it, and moves where the slider is put', async () => {
    const play = vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined);
    await renderTile(mediaRow('v1', 'voice', { duration: 12, waveform: [0, 50, 100, 250, Number.NaN] }));
    const bars = [...document.querySelectorAll<HTMLElement>('.voice-bars span')].map((bar) => bar.style.height);
    expect(bars).toHaveLength(40);
    expect(bars.slice(0, 6)).toEqual(['4%', '50%', '100%', '100%', '4%', '4%']);
    expect(screen.getByText('0:12')).toBeTruthy();

    await act(async () => screen.getByRole('button', { name: 'Play voice message' }).click());
    expect(fakeCore.callsOf('openMedia')).toEqual([{ chatId: 'c1', messageId: 'v1' }]);
    const audio = document.querySelector('audio')!;
    expect(audio.getAttribute('src')).toBe('velna-media://localhost/v1');
    expect(audio.hasAttribute('controls')).toBe(false);
    expect(play).toHaveBeenCalledTimes(1);
    fireEvent.play(audio);
    expect(screen.getByRole('button', { name: 'Pause voice message' })).toBeTruthy();

    fireEvent.change(screen.getByRole('slider', { name: 'Position in voice message' }), { target: { value: '6' } });
    expect(audio.currentTime).toBe(6);
    expect(document.querySelectorAll('.voice-bars .played')).toHaveLength(20);
  });
});

describe('save notes', () => {
  it('lists the saves with their progress, result or failure, and stops one', async () => {
    fakeCore.setSlice('saves', null, [
      { id: 's1', name: 'plan.pdf', state: 'saving', progress: 0.5, error: null },
      { id: 's2', name: 'cat.jpg', state: 'saved', progress: 1, error: null },
      { id: 's3', name: 'film.mp4', state: 'failed', progress: 0.2, error: 'Saving stopped.' },
      { id: 's4', name: 'x.bin', state: 'failed', progress: 0, error: null },
    ]);
    render(<SaveToasts />);
    expect(screen.getAllByRole('listitem').map((item) => item.textContent)).toEqual([
      'Saving plan.pdf… 50%Stop',
      'Saved cat.jpg.',
      'Saving stopped.',
      'The file could not be saved. Try again.',
    ]);
    await act(async () => screen.getByRole('button', { name: 'Stop saving plan.pdf' }).click());
    expect(fakeCore.callsOf('cancelSave')).toEqual([{ id: 's1' }]);
  });
});
