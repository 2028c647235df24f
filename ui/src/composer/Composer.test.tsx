// @vitest-environment jsdom
import { act, createRef } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ComposerValue, SizeCheck } from '../core/surface.gen';
import { coreParse } from '../testing/core_dialect';
import { Composer, type ComposerHandle, type ComposerProps } from './Composer';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// jsdom has no layout; the editor only asks for rectangles to scroll the cursor into view.
const noRects = () => [] as unknown as DOMRectList;
const zeroRect = () => new DOMRect(0, 0, 0, 0);
Range.prototype.getClientRects = noRects;
Range.prototype.getBoundingClientRect = zeroRect;
Element.prototype.getClientRects = noRects;

let root: Root | null = null;
let container: HTMLElement | null = null;

afterEach(() => {
  act(() => root?.unmount());
  container?.remove();
  root = null;
});

const SHORT: SizeCheck = { ratio: 0.1, tooLong: false, nearLimit: false, message: '' };

async function mount(extra: Partial<ComposerProps> = {}) {
  const handle = createRef<ComposerHandle>();
  const onSend = vi.fn<(value: ComposerValue) => boolean | void>();
  container = document.body.appendChild(document.createElement('div'));
  root = createRoot(container);
  await act(async () => {
    root!.render(
      <Composer
        ref={handle}
        mode="desktop"
        label="Message"
        measure={async () => SHORT}
        parse={async (body, format, mentions) => coreParse(body, format, mentions)}
        onSend={onSend}
        searchPeople={async () => []}
        searchChannels={async () => []}
        searchEmoji={async () => []}
        {...extra}
      />,
    );
  });
  const editor = container.querySelector<HTMLElement>('.composer-editor')!;
  return { handle: handle.current!, onSend, editor };
}

async function press(editor: HTMLElement, key: string, init: KeyboardEventInit = {}) {
  await act(async () => {
    editor.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init }));
  });
}

describe('Composer', () => {
  it('sends on Enter in desktop mode and clears; Shift+Enter starts a new line', async () => {
    const { handle, onSend, editor } = await mount();
    await act(async () => handle.insertText('first'));
    await press(editor, 'Enter', { shiftKey: true });
    await act(async () => handle.insertText('second'));
    expect(onSend).not.toHaveBeenCalled();
    await press(editor, 'Enter');
    expect(onSend).toHaveBeenCalledWith({ body: 'first\nsecond', mentions: [] });
    expect(handle.getValue()).toEqual({ body: '', mentions: [] });
  });

  it('starts a new line on Enter in phone mode', async () => {
    const { handle, onSend, editor } = await mount({ mode: 'phone' });
    await act(async () => handle.insertText('a'));
    await press(editor, 'Enter');
    expect(onSend).not.toHaveBeenCalled();
  });

  it('turns a typed fence with a language into a code block on Enter', async () => {
    const { handle, onSend, editor } = await mount();
    await act(async () => handle.insertText('```JS'));
    await press(editor, 'Enter');
    await act(async () => handle.insertText('let a;'));
    expect(onSend).not.toHaveBeenCalled();
    expect(handle.getValue()).toEqual({ body: '```js\nlet a;\n```', format: 'md', mentions: [] });
  });

  it('opens the link form on Control+K and keeps the key from the page', async () => {
    const pageShortcut = vi.fn();
    document.addEventListener('keydown', pageShortcut);
    const { editor } = await mount();
    await press(editor, 'k', { ctrlKey: true });
    document.removeEventListener('keydown', pageShortcut);
    expect(container!.querySelector('.link-form h3')?.textContent).toBe('Add link');
    expect(pageShortcut).not.toHaveBeenCalled();
  });

  it('puts the sent document back when the send later fails', async () => {
    let settle: (ok: boolean) => void = () => undefined;
    const { handle, editor } = await mount({ onSend: () => new Promise<boolean>((r) => (settle = r)) });
    await act(async () => handle.insertText('keep me'));
    await press(editor, 'Enter');
    expect(handle.getValue().body).toBe('');
    await act(async () => settle(false));
    expect(handle.getValue().body).toBe('keep me');
  });

  it.each<SizeCheck>([
    { ratio: 0.85, tooLong: false, nearLimit: true, message: 'Long message: 85% of the most that can be sent.' },
    { ratio: 1.2, tooLong: true, nearLimit: true, message: 'Too long to send. Remove about 19,661 characters.' },
  ])('shows the size verdict of the core: $message', async (verdict) => {
    const { handle, onSend, editor } = await mount({ measure: async (v) => (v.body ? verdict : SHORT) });
    await act(async () => handle.insertText('long'));
    expect(container!.querySelector('.size-status')?.textContent).toBe(verdict.message);
    expect(container!.querySelector<HTMLButtonElement>('button.send')!.disabled).toBe(verdict.tooLong);
    await press(editor, 'Enter');
    expect(onSend).toHaveBeenCalledTimes(verdict.tooLong ? 0 : 1);
  });

  it('shows the verdict on the latest text when an earlier answer comes late', async () => {
    const answers: Array<(verdict: SizeCheck) => void> = [];
    const measure = (_: ComposerValue) => new Promise<SizeCheck>((resolve) => answers.push(resolve));
    const { handle } = await mount({ measure });
    await act(async () => handle.insertText('a'));
    await act(async () => handle.insertText('b'));
    const long = { ratio: 0.9, tooLong: false, nearLimit: true, message: 'Long message: 90% of the most that can be sent.' };
    await act(async () => answers.at(-1)!(long));
    await act(async () => answers.at(-2)!(SHORT));
    expect(container!.querySelector('.size-status')?.textContent).toBe(long.message);
  });

  it('loads a draft once the core has parsed it, unless the user typed first', async () => {
    let answer: () => void = () => undefined;
    const parse: ComposerProps['parse'] = (body, format, mentions) =>
      new Promise((resolve) => (answer = () => resolve(coreParse(body, format, mentions))));
    const ana = { id: 'u-ana', name: 'Ana Bell' };
    const draft = { initialBody: 'talk to @Ana Bell in #general', initialFormat: 'md' as const, initialMentions: [ana], parse };
    const loaded = await mount(draft);
    expect(loaded.handle.getValue().body).toBe('');
    await act(async () => answer());
    expect(loaded.handle.getValue()).toEqual({ body: 'talk to @Ana Bell in #general', format: 'md', mentions: [ana.id] });
    act(() => root?.unmount());
    const typed = await mount(draft);
    await act(async () => typed.handle.insertText('mine'));
    await act(async () => answer());
    expect(typed.handle.getValue().body).toBe('mine');
  });

  it('offers people after "@" and inserts a mention and a space', async () => {
    const { handle, onSend, editor } = await mount({ searchPeople: async (q) => (q === 'an' ? [{ id: 'u1', name: 'Ana' }] : []) });
    await act(async () => handle.insertText('hi @an'));
    expect(container!.querySelector('[role="option"]')?.textContent).toBe('Ana');
    await press(editor, 'Enter');
    expect(onSend).not.toHaveBeenCalled();
    expect(handle.getValue()).toEqual({ body: 'hi @Ana', mentions: ['u1'] });
  });

  it('sets content without a change notice and ignores a blank send', async () => {
    const onChange = vi.fn();
    const { handle, onSend, editor } = await mount({ onChange });
    await act(async () => handle.setContent('*x*', { format: 'md' }));
    expect(onChange).not.toHaveBeenCalled();
    expect(handle.getValue()).toEqual({ body: '*x*', format: 'md', mentions: [] });
    await act(async () => handle.clear());
    await act(async () => handle.insertText('   '));
    await press(editor, 'Enter');
    expect(onSend).not.toHaveBeenCalled();
  });

  async function paste(editor: HTMLElement, text: string, files: File[] = []) {
    const event = new Event('paste', { bubbles: true, cancelable: true });
    const data = { files, getData: (type: string) => (type === 'text/plain' ? text : '') };
    Object.defineProperty(event, 'clipboardData', { value: data });
    await act(async () => {
      editor.dispatchEvent(event);
    });
  }

  it('makes a link of a pasted address over a selection and inserts it as text without one', async () => {
    const { handle, editor } = await mount();
    await act(async () => handle.insertText('docs'));
    await press(editor, 'a', { ctrlKey: true });
    await paste(editor, 'velna.example');
    expect(handle.getValue().body).toBe('[docs](https://velna.example)');
    await act(async () => handle.clear());
    await paste(editor, 'velna.example');
    expect(handle.getValue()).toEqual({ body: 'velna.example', mentions: [] });
  });

  it('hands pasted files without text to the caller', async () => {
    const onPasteFiles = vi.fn();
    const { handle, editor } = await mount({ onPasteFiles });
    const file = new File(['x'], 'a.png', { type: 'image/png' });
    await paste(editor, '', [file]);
    expect(onPasteFiles).toHaveBeenCalledWith([file]);
    expect(handle.getValue().body).toBe('');
  });

  it('leaves a code block after three Enters at its end', async () => {
    const { handle, onSend, editor } = await mount();
    await act(async () => handle.insertText('```'));
    await press(editor, 'Enter');
    await act(async () => handle.insertText('x'));
    await press(editor, 'Enter');
    await press(editor, 'Enter');
    await press(editor, 'Enter');
    await act(async () => handle.insertText('after'));
    expect(onSend).not.toHaveBeenCalled();
    expect(handle.getValue().body).toBe('```\nx\n```\nafter');
  });

  it('formats typed text with Mod+B and never from typed asterisks', async () => {
    const { handle, editor } = await mount();
    await act(async () => handle.insertText('*plain* '));
    await press(editor, 'b', { ctrlKey: true });
    await act(async () => handle.insertText('strong'));
    expect(handle.getValue().body).toBe('\\*plain\\* *strong*');
  });

  it.each([
    ['Escape', 'onEscape'],
    ['ArrowUp', 'onEditLast'],
  ] as const)('%s in an empty composer calls %s', async (key, callback) => {
    const spy = vi.fn();
    const { editor } = await mount({ [callback]: spy });
    await press(editor, key);
    expect(spy).toHaveBeenCalledTimes(1);
  });

  it('reads pasted text with a fence line as formatted blocks', async () => {
    const { handle, editor } = await mount();
    await paste(editor, 'look:\n```py\n  x = 1\n```');
    expect(handle.getValue()).toEqual({ body: 'look:\n```py\n  x = 1\n```', format: 'md', mentions: [] });
  });

  it('replaces a typed shortcode known exactly, and offers emoji only from two characters', async () => {
    const searchEmoji = vi.fn(async (q: string) => (q.startsWith('ta') ? [{ shortcode: 'tada', emoji: '🎉' }] : []));
    const { handle } = await mount({ searchEmoji });
    await act(async () => handle.insertText('yay :t'));
    expect(container!.querySelector('[role="option"]')).toBeNull();
    await act(async () => handle.insertText('ada'));
    expect(container!.querySelector('[role="option"]')?.textContent).toBe('🎉 :tada:');
    await act(async () => handle.insertText(':'));
    expect(handle.getValue().body).toBe('yay 🎉');
  });
});
