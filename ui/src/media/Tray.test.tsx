// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SpoolStore } from '../bridge';
import type { PreparedAttachment } from '../core/surface.gen';
import { fakeCore } from '../testing/fake-core';
import { memorySpool } from '../testing/memory-spool';
import { preparedAttachment } from './fixtures';
import { AttachButton, Tray } from './Tray';
import { createTrayStore, type TrayStore } from './tray-store';

vi.mock('../core', () => import('../testing/fake-core'));

const file = (name: string, type = 'image/jpeg', size = 8) => new File([new Uint8Array(size).fill(7)], name, { type });

let prepared = 0;
function preparedOf(args: { name: string; asFile: boolean; smaller: boolean }): PreparedAttachment {
  prepared++;
  return preparedAttachment({
    id: `p${prepared}`,
    kind: args.asFile || !args.name.endsWith('.jpg') ? 'file' : 'photo',
    name: args.name,
    mime: 'image/jpeg',
    size: args.smaller ? 4 : 8,
  });
}

let spool: ReturnType<typeof memorySpool>;
let store: TrayStore;
beforeEach(() => {
  prepared = 0;
  spool = memorySpool((_, f) => (f as File).name === 'refused.jpg');
  fakeCore.answer('prepareAttachment', async (args) => {
    if (args.name === 'broken.jpg') throw 'This photo could not be sent without where it was taken. Try another copy of it.';
    if (args.smaller && args.name === 'tiny.jpg') throw 'A smaller copy of this photo could not be made.';
    return preparedOf(args);
  });
  fakeCore.answer('sendAttachments', async (args) => args.items.map((item) => `m-${item.id}`));
});
afterEach(() => {
  cleanup();
  fakeCore.reset();
});

async function show(spoolStore: SpoolStore = spool.store) {
  store = createTrayStore(spoolStore, 'c1', 'root1');
  render(
    <>
      <AttachButton onFiles={store.add} />
      <Tray store={store} />
    </>,
  );
}

async function choose(...files: File[]) {
  const input = document.querySelector<HTMLInputElement>('input[type=file]')!;
  Object.defineProperty(input, 'files', { configurable: true, value: files });
  await act(async () => {
    fireEvent.change(input);
  });
}

const entry = (name: string) => screen.getByText(name).closest('li')!;
const prepares = () => fakeCore.callsOf('prepareAttachment');

describe('the attachment tray', () => {
  it('writes chosen files into the spool, shows the writing, and prepares each from its spool id', async () => {
    // A spool that stops halfway until the test lets it go on.
    let finish!: () => void;
    const halfway: SpoolStore = {
      ...spool.store,
      async put(id, f, onWritten) {
        onWritten?.(f.size / 2);
        await new Promise<void>((resolve) => (finish = resolve));
        return spool.store.put(id, f, onWritten);
      },
    };
    await show(halfway);
    expect(screen.getByRole('button', { name: 'Attach files' })).toBeTruthy();
    await choose(file('a.jpg', 'image/jpeg', 10));
    expect(screen.getByRole('progressbar', { name: 'Adding a.jpg' }).getAttribute('value')).toBe('50');
    expect(prepares()).toEqual([]);
    expect(screen.getByRole('button', { name: 'Send attachment' }).hasAttribute('disabled')).toBe(true);
    await act(async () => finish());
    const [id] = spool.files.keys();
    expect(await spool.files.get(id)!.arrayBuffer()).toEqual(new Uint8Array(10).fill(7).buffer);
    expect(prepares()).toEqual([{ spoolId: id, name: 'a.jpg', mime: 'image/jpeg', asFile: false, smaller: false, voice: false }]);
    expect(screen.queryByRole('progressbar')).toBeNull();
    expect(screen.getByRole('button', { name: 'Send attachment' }).hasAttribute('disabled')).toBe(false);
  });

  it('shows why a file could not be prepared or kept, keeps the others and sends those in order with their captions', async () => {
    await show();
    await choose(file('a.jpg'), file('broken.jpg'), file('refused.jpg'), file('b.pdf', 'application/pdf'));
    expect(within(entry('broken.jpg')).getByRole('alert').textContent).toBe(
      'This photo could not be sent without where it was taken. Try another copy of it.',
    );
    expect(within(entry('refused.jpg')).getByRole('alert').textContent).toBe('Velna could not keep this file. Try again.');
    expect(prepares().map((p) => p.name)).toEqual(['a.jpg', 'broken.jpg', 'b.pdf']);

    fireEvent.change(screen.getByRole('textbox', { name: 'Caption for b.pdf' }), { target: { value: 'The plan' } });
    fireEvent.change(screen.getByRole('textbox', { name: 'Caption for a.jpg' }), { target: { value: '   ' } });
    await act(async () => screen.getByRole('button', { name: 'Send 2 attachments' }).click());
    expect(fakeCore.callsOf('sendAttachments')).toEqual([
      { chatId: 'c1', threadRoot: 'root1', replyTo: null, items: [{ id: 'p1', caption: null }, { id: 'p2', caption: 'The plan' }] },
    ]);
    // What was sent leaves the tray; what failed stays until removed.
    expect(screen.queryByText('a.jpg')).toBeNull();
    expect(screen.getByText('broken.jpg')).toBeTruthy();
    expect(fakeCore.callsOf('discardAttachment')).toEqual([]);
  });

  it('refuses a file over 2 GB before writing anything', async () => {
    await show();
    const huge = { name: 'film.mkv', type: 'video/x-matroska', size: 2_147_483_649 } as File;
    await choose(huge, file('ok.jpg'));
    expect(within(entry('film.mkv')).getByRole('alert').textContent).toBe('Files can be up to 2 GB.');
    expect(spool.files.size).toBe(1);
    expect(prepares().map((p) => p.name)).toEqual(['ok.jpg']);
  });

  it('lets go of a removed file: the core discards a prepared one, the spool loses one the core refused', async () => {
    await show();
    await choose(file('a.jpg'), file('broken.jpg'));
    await act(async () => screen.getByRole('button', { name: 'Remove a.jpg' }).click());
    expect(fakeCore.callsOf('discardAttachment')).toEqual([{ id: 'p1' }]);
    expect(spool.files.size).toBe(2);
    await act(async () => screen.getByRole('button', { name: 'Remove broken.jpg' }).click());
    expect(spool.files.size).toBe(1);
    expect(screen.queryByRole('region', { name: 'Attachments' })).toBeNull();
    // Leaving the chat discards whatever is still waiting.
    await choose(file('c.jpg'));
    act(() => store.dispose());
    expect(fakeCore.callsOf('discardAttachment')).toEqual([{ id: 'p1' }, { id: 'p2' }]);
  });

  it('prepares again for "send as files" and a smaller copy, letting go of the earlier variant', async () => {
    await show();
    await choose(file('a.jpg'), file('tiny.jpg'), file('notes.txt', 'text/plain'));
    expect(screen.getAllByRole('checkbox', { name: 'Smaller copy' })).toHaveLength(2);

    await act(async () => within(entry('a.jpg')).getByRole('checkbox', { name: 'Smaller copy' }).click());
    expect(prepares().at(-1)).toMatchObject({ name: 'a.jpg', asFile: false, smaller: true });
    expect(fakeCore.callsOf('discardAttachment')).toEqual([{ id: 'p1' }]);
    expect(within(entry('a.jpg')).getByText('4 B')).toBeTruthy();

    // A smaller copy that cannot be made keeps the picture as it was.
    await act(async () => within(entry('tiny.jpg')).getByRole('checkbox', { name: 'Smaller copy' }).click());
    expect(within(entry('tiny.jpg')).getByRole('alert').textContent).toBe('A smaller copy of this photo could not be made.');
    expect((within(entry('tiny.jpg')).getByRole('checkbox', { name: 'Smaller copy' }) as HTMLInputElement).checked).toBe(false);

    const before = prepares().length;
    await act(async () => screen.getByRole('checkbox', { name: 'Send as files' }).click());
    // The text file is a file either way and is not prepared again.
    expect(prepares().slice(before)).toEqual([
      expect.objectContaining({ name: 'a.jpg', asFile: true, smaller: true }),
      expect.objectContaining({ name: 'tiny.jpg', asFile: true, smaller: false }),
    ]);
    expect(screen.queryByRole('checkbox', { name: 'Smaller copy' })).toBeNull();
    await act(async () => screen.getByRole('button', { name: 'Send 3 attachments' }).click());
    expect(fakeCore.callsOf('sendAttachments')[0].items.map((item) => item.id)).toEqual(['p5', 'p6', 'p3']);
  });

  it('keeps the attachments and shows the text when sending fails', async () => {
    fakeCore.answer('sendAttachments', async () => {
      throw 'This chat is closed.';
    });
    await show();
    await choose(file('a.jpg'));
    await act(async () => screen.getByRole('button', { name: 'Send attachment' }).click());
    expect(screen.getByRole('alert').textContent).toBe('This chat is closed.');
    expect(screen.getByText('a.jpg')).toBeTruthy();
  });
});
