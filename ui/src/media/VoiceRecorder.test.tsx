// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeCore } from '../testing/fake-core';
import { memorySpool } from '../testing/memory-spool';
import { preparedAttachment } from './fixtures';
import { CANNOT_RECORD, microphoneProblem, MICROPHONE_FAILED, MICROPHONE_REFUSED, NO_MICROPHONE, recordingType, TOO_SHORT } from './voice-recorder';
import { VoiceRecord } from './VoiceRecorder';

vi.mock('../core', () => import('../testing/fake-core'));

// A microphone and recorder as the engine offers them: the test sees whether
// the microphone is still held and what the recorder was asked for.
const track = { stopped: false, stop: vi.fn(() => (track.stopped = true)) };
let recorders: FakeRecorder[] = [];
let supportsOpus = true;
class FakeRecorder {
  static isTypeSupported = (type: string) => supportsOpus && type === 'audio/webm;codecs=opus';
  state: 'inactive' | 'recording' = 'inactive';
  mimeType: string;
  ondataavailable: ((event: { data: Blob }) => void) | null = null;
  onstop: (() => void) | null = null;
  onerror: (() => void) | null = null;
  constructor(
    readonly stream: unknown,
    readonly options?: { mimeType?: string },
  ) {
    this.mimeType = options?.mimeType ?? 'audio/ogg';
    recorders.push(this);
  }
  start() {
    this.state = 'recording';
  }
  stop() {
    this.state = 'inactive';
    // As the engine does: the last data, then the stop, after the call returns.
    queueMicrotask(() => {
      this.ondataavailable?.({ data: new Blob([new Uint8Array(300).fill(1)], { type: this.mimeType }) });
      this.onstop?.();
    });
  }
}
let getUserMedia: ReturnType<typeof vi.fn>;

let spool: ReturnType<typeof memorySpool>;
beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
  vi.setSystemTime(new Date('2026-03-01T10:00:00Z'));
  track.stopped = false;
  track.stop.mockClear();
  recorders = [];
  supportsOpus = true;
  getUserMedia = vi.fn(async () => ({ getTracks: () => [track] }));
  vi.stubGlobal('MediaRecorder', FakeRecorder);
  Object.defineProperty(navigator, 'mediaDevices', { configurable: true, value: { getUserMedia } });
  spool = memorySpool();
  fakeCore.answer('prepareAttachment', async (args) => preparedAttachment({ id: 'v1', kind: 'voice', name: 'Voice message.webm', mime: args.mime, size: 300, duration: 2, waveform: Array(40).fill(50) }));
  fakeCore.answer('sendAttachments', async (args) => args.items.map((item) => `m-${item.id}`));
});
afterEach(() => {
  cleanup();
  fakeCore.reset();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  Reflect.deleteProperty(navigator, 'mediaDevices');
});

const show = (offered = true, threadRoot: string | null = 'root1') =>
  render(<VoiceRecord spool={spool.store} target={{ chatId: 'c1', threadRoot }} offered={offered} />);
const micButton = () => screen.queryByRole('button', { name: 'Record a voice message' });
async function record(seconds: number) {
  await act(async () => micButton()!.click());
  await act(async () => {
    vi.advanceTimersByTime(seconds * 1000);
  });
}

describe('the microphone button', () => {
  it('shows only while there is nothing else to send', () => {
    const view = show(false);
    expect(micButton()).toBeNull();
    view.rerender(<VoiceRecord spool={spool.store} target={{ chatId: 'c1', threadRoot: null }} offered />);
    expect(micButton()).not.toBeNull();
  });
});

describe('recording a voice message', () => {
  it('shows the time, and sends it into the open thread as a voice message, letting go of the microphone first', async () => {
    show();
    await record(2.6);
    expect(recorders[0].options).toEqual({ mimeType: 'audio/webm;codecs=opus' });
    expect(getUserMedia).toHaveBeenCalledWith({ audio: true, video: false });
    expect(screen.getByRole('timer').textContent).toBe('0:02');
    expect(track.stopped).toBe(false);
    await act(async () => screen.getByRole('button', { name: 'Send voice message' }).click());
    expect(track.stopped).toBe(true);
    const [prepared] = fakeCore.callsOf('prepareAttachment');
    expect(prepared).toMatchObject({ mime: 'audio/webm;codecs=opus', asFile: false, smaller: false, voice: true });
    expect((await spool.store.open(prepared.spoolId))?.size).toBe(300);
    expect(fakeCore.callsOf('sendAttachments')).toEqual([{ chatId: 'c1', threadRoot: 'root1', replyTo: null, items: [{ id: 'v1', caption: null }] }]);
    expect(screen.queryByRole('group', { name: 'Recording a voice message' })).toBeNull();
    expect(micButton()).not.toBeNull();
  });

  it('records in the engine\'s own format where WebM with Opus is not offered', async () => {
    supportsOpus = false;
    show(true, null);
    await record(1.5);
    await act(async () => screen.getByRole('button', { name: 'Send voice message' }).click());
    expect(recorders[0].options).toBeUndefined();
    expect(fakeCore.callsOf('prepareAttachment')[0].mime).toBe('audio/ogg');
    expect(fakeCore.callsOf('sendAttachments')[0].threadRoot).toBeNull();
  });

  it.each([
    ['the cancel button', () => screen.getByRole('button', { name: 'Cancel recording' }).click()],
    ['Escape', () => fireEvent.keyDown(document.body, { key: 'Escape' })],
  ])('is dropped with %s, and the microphone is let go', async (_, cancel) => {
    show();
    await record(3);
    await act(async () => cancel());
    expect(track.stopped).toBe(true);
    expect(screen.queryByRole('group', { name: 'Recording a voice message' })).toBeNull();
    expect(fakeCore.calls).toEqual([]);
    expect(await spool.store.ids()).toEqual([]);
  });

  it('sends what was recorded when the engine had already ended the recording', async () => {
    show();
    await record(2);
    // The microphone went away: the engine stopped and delivered what it had.
    act(() => recorders[0].stop());
    await act(async () => undefined);
    await act(async () => screen.getByRole('button', { name: 'Send voice message' }).click());
    expect(track.stopped).toBe(true);
    expect(fakeCore.callsOf('sendAttachments')).toHaveLength(1);
    expect((await spool.store.open(fakeCore.callsOf('prepareAttachment')[0].spoolId))?.size).toBe(300);
  });

  it('discards a recording shorter than a second', async () => {
    show();
    await record(0.9);
    await act(async () => screen.getByRole('button', { name: 'Send voice message' }).click());
    expect(track.stopped).toBe(true);
    expect(screen.getByRole('alert').textContent).toContain(TOO_SHORT);
    expect(fakeCore.calls).toEqual([]);
    expect(await spool.store.ids()).toEqual([]);
  });

  it('lets go of the microphone when the chat is left while recording', async () => {
    const view = show();
    await record(2);
    view.unmount();
    expect(track.stopped).toBe(true);
  });

  it.each([
    [
      'prepare it, and removes it from the spool',
      'prepareAttachment' as const,
      'Velna could not prepare this file. Try again.',
      async () => {
        expect(await spool.store.ids()).toEqual([]);
        expect(fakeCore.callsOf('sendAttachments')).toEqual([]);
      },
    ],
    [
      'send it, and lets go of what it prepared',
      'sendAttachments' as const,
      'You can no longer send messages in this chat.',
      async () => expect(fakeCore.callsOf('discardAttachment')).toEqual([{ id: 'v1' }]),
    ],
  ])('says why when the core cannot %s', async (_, op, text, check) => {
    fakeCore.answer(op, () => Promise.reject(text));
    show();
    await record(2);
    await act(async () => screen.getByRole('button', { name: 'Send voice message' }).click());
    expect(screen.getByRole('alert').textContent).toContain(text);
    await check();
  });

  it.each([
    ['refused', () => Promise.reject(new DOMException('denied', 'NotAllowedError')), MICROPHONE_REFUSED],
    ['absent', () => Promise.reject(new DOMException('none', 'NotFoundError')), NO_MICROPHONE],
    ['taken by another program', () => Promise.reject(new DOMException('busy', 'NotReadableError')), MICROPHONE_FAILED],
  ])('says what to do when the microphone is %s', async (_, answer, text) => {
    getUserMedia.mockImplementation(answer);
    show();
    await act(async () => micButton()!.click());
    expect(screen.getByRole('alert').textContent).toContain(text);
    expect(screen.queryByRole('group', { name: 'Recording a voice message' })).toBeNull();
    expect(micButton()).not.toBeNull();
  });

  it('says the computer cannot record, and lets go of the microphone, where the engine has no encoder', async () => {
    vi.stubGlobal(
      'MediaRecorder',
      class extends FakeRecorder {
        constructor(stream: unknown) {
          super(stream);
          throw new DOMException('The MediaRecorder is unsupported on this platform', 'NotSupportedError');
        }
      },
    );
    show();
    await act(async () => micButton()!.click());
    expect(screen.getByRole('alert').textContent).toContain(CANNOT_RECORD);
    expect(track.stopped).toBe(true);
  });

  it('says there is no microphone where the engine offers no capture', async () => {
    Reflect.deleteProperty(navigator, 'mediaDevices');
    show();
    await act(async () => micButton()!.click());
    expect(screen.getByRole('alert').textContent).toContain(NO_MICROPHONE);
  });
});

describe('microphone failures and formats', () => {
  it.each([
    [new DOMException('x', 'NotAllowedError'), MICROPHONE_REFUSED],
    [new DOMException('x', 'SecurityError'), MICROPHONE_REFUSED],
    [new DOMException('x', 'NotFoundError'), NO_MICROPHONE],
    [new DOMException('x', 'OverconstrainedError'), NO_MICROPHONE],
    [new DOMException('x', 'NotReadableError'), MICROPHONE_FAILED],
    [new DOMException('x', 'AbortError'), MICROPHONE_FAILED],
    ['some text', MICROPHONE_FAILED],
    [null, MICROPHONE_FAILED],
  ])('%s → %s', (failure, text) => {
    expect(microphoneProblem(failure)).toBe(text);
  });

  it('asks for WebM with Opus only where it is offered, and survives an engine that throws', () => {
    expect(recordingType(() => true)).toBe('audio/webm;codecs=opus');
    expect(recordingType(() => false)).toBeUndefined();
    expect(
      recordingType(() => {
        throw new Error('no');
      }),
    ).toBeUndefined();
  });
});
