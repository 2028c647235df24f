// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryRouter } from 'react-router';
import type { ChatNotifications, ChatRow, NotifyState } from '../core';
import { fakeCore } from '../testing/fake-core';
import { ChatNotificationsScreen, FOLLOW_SPACE } from './ChatNotificationsScreen';
import { NotificationSettingsScreen } from './NotificationSettings';
import { player } from './player';
import { clockMinutes, clockText, deviceZone, quietHoursText } from './quiet-hours';

vi.mock('../core', () => import('../testing/fake-core'));

const settings = { text: false, sounds: true, messageTone: 'chime', ringTone: 'velna' };
const state = (patch: Partial<NotifyState> = {}): NotifyState => ({ titleCount: 0, settings, quietHours: null, incoming: null, ...patch });
const chat = (id: string, kind: ChatRow['kind']): ChatRow => ({ id, kind, title: `Chat ${id}`, avatarUrl: null, preview: '', lastMessageAt: null, unread: 0, mentioned: false, pinned: false, muted: false });
const flush = () => act(async () => {});
let previews: Array<[string, unknown]> = [];

beforeEach(() => {
  fakeCore.reset();
  previews = [];
  vi.spyOn(player, 'preview').mockImplementation((name, options) => (previews.push([name, options]), () => {}));
  fakeCore.setSlice('notify', null, state());
  fakeCore.setSlice('chatList', null, [chat('d1', 'direct'), chat('g1', 'group'), chat('ch1', 'channel')]);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const renderIn = (node: React.ReactNode) => render(<MemoryRouter>{node}</MemoryRouter>);
const select = (name: string) => screen.getByRole('combobox', { name }) as HTMLSelectElement;
const options = (name: string) => [...select(name).options].map((option) => option.text);

describe('quiet hours wording', () => {
  it.each([
    [1320, 420, 'No message notifications from 22:00 to 07:00. Calls still ring.'],
    [0, 65, 'No message notifications from 00:00 to 01:05. Calls still ring.'],
    [1439, 1, 'No message notifications from 23:59 to 00:01. Calls still ring.'],
  ])('%i to %i', (start, end, text) => expect(quietHoursText({ start, end })).toBe(text));

  it.each([
    ['07:30', 450],
    ['00:00', 0],
    ['23:59', 1439],
    ['24:00', null],
    ['7:30', null],
    ['', null],
    ['12:60', null],
  ])('reads %s as %s', (text, minutes) => expect(clockMinutes(text)).toBe(minutes));

  it('writes minutes back as a clock time', () => expect([clockText(450), clockText(0)]).toEqual(['07:30', '00:00']));

  it('falls back to UTC when the engine names no zone', () => {
    expect(deviceZone(() => 'Europe/Berlin')).toBe('Europe/Berlin');
    expect(deviceZone(() => undefined)).toBe('UTC');
    expect(
      deviceZone(() => {
        throw new Error('no Intl');
      }),
    ).toBe('UTC');
  });
});

describe('notifications and sounds', () => {
  it('offers the tones by their labels and plays a preview', () => {
    renderIn(<NotificationSettingsScreen />);
    expect(options('Message tone')).toEqual(['Velna', 'Chime', 'Drop', 'Bloom', 'Glass', 'Knock', 'None']);
    expect(options('Ringtone')).toEqual(['Velna', 'Marimba', 'Pulse', 'Horizon', 'Trill']);
    expect(select('Message tone').value).toBe('chime');
    fireEvent.click(screen.getByRole('button', { name: 'Play message tone' }));
    fireEvent.click(screen.getByRole('button', { name: 'Play ringtone' }));
    expect(previews).toEqual([
      ['velna_tone_chime', {}],
      ['velna_call', { stopAfterMs: 4000 }],
    ]);
  });

  it('cannot preview the silent tone', () => {
    act(() => fakeCore.setSlice('notify', null, state({ settings: { ...settings, messageTone: 'none' } })));
    renderIn(<NotificationSettingsScreen />);
    expect((screen.getByRole('button', { name: 'Play message tone' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('sends each change alone', async () => {
    renderIn(<NotificationSettingsScreen />);
    fireEvent.click(screen.getByRole('checkbox', { name: 'Show message text in notifications' }));
    await flush();
    fireEvent.click(screen.getByRole('checkbox', { name: 'Message sounds' }));
    await flush();
    fireEvent.change(select('Ringtone'), { target: { value: 'trill' } });
    await flush();
    expect(fakeCore.callsOf('setNotifySettings')).toEqual([
      { text: true, sounds: null, messageTone: null, ringTone: null },
      { text: null, sounds: false, messageTone: null, ringTone: null },
      { text: null, sounds: null, messageTone: null, ringTone: 'trill' },
    ]);
  });

  it('leads to each chat’s own settings', () => {
    renderIn(<NotificationSettingsScreen />);
    const chats = within(screen.getByRole('region', { name: 'Chats' }));
    expect(chats.getByRole('link', { name: 'Chat g1' }).getAttribute('href')).toBe('/chats/g1/notifications');
  });
});

describe('quiet hours', () => {
  it('offers 22:00 to 07:00 every day, and saves with the device zone of now', async () => {
    vi.spyOn(Intl.DateTimeFormat.prototype, 'resolvedOptions').mockReturnValue({ timeZone: 'Asia/Tokyo' } as Intl.ResolvedDateTimeFormatOptions);
    renderIn(<NotificationSettingsScreen />);
    fireEvent.click(screen.getByRole('checkbox', { name: 'Quiet hours' }));
    expect(screen.getByText('No message notifications from 22:00 to 07:00. Calls still ring.')).toBeTruthy();
    expect(screen.getAllByRole('checkbox', { checked: true }).map((box) => box.getAttribute('aria-label')).filter(Boolean)).toHaveLength(7);
    fireEvent.click(screen.getByRole('button', { name: 'Save quiet hours' }));
    await flush();
    expect(fakeCore.callsOf('setQuietHours')).toEqual([{ start: 1320, end: 420, days: 127, mentions: false, tz: 'Asia/Tokyo' }]);
  });

  it('edits times, days and mentions; a saved zone from elsewhere is replaced', async () => {
    vi.spyOn(Intl.DateTimeFormat.prototype, 'resolvedOptions').mockReturnValue({ timeZone: 'Europe/Lisbon' } as Intl.ResolvedDateTimeFormatOptions);
    act(() => fakeCore.setSlice('notify', null, state({ quietHours: { start: 1380, end: 360, tz: 'America/Denver', days: 31, mentions: false } })));
    renderIn(<NotificationSettingsScreen />);
    expect(screen.getByText('No message notifications from 23:00 to 06:00. Calls still ring.')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('From'), { target: { value: '21:15' } });
    fireEvent.click(screen.getByRole('checkbox', { name: 'Monday' }));
    fireEvent.click(screen.getByRole('checkbox', { name: 'Sunday' }));
    fireEvent.click(screen.getByRole('checkbox', { name: 'Mentions still notify' }));
    expect(screen.getByText('No message notifications from 21:15 to 06:00. Calls still ring.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Save quiet hours' }));
    await flush();
    expect(fakeCore.callsOf('setQuietHours')).toEqual([{ start: 1275, end: 360, days: 30 + 64, mentions: true, tz: 'Europe/Lisbon' }]);
  });

  it('will not save without a day', () => {
    renderIn(<NotificationSettingsScreen />);
    fireEvent.click(screen.getByRole('checkbox', { name: 'Quiet hours' }));
    for (const day of ['Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday', 'Sunday']) fireEvent.click(screen.getByRole('checkbox', { name: day }));
    expect((screen.getByRole('button', { name: 'Save quiet hours' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('turning them off clears the saved ones', async () => {
    act(() => fakeCore.setSlice('notify', null, state({ quietHours: { start: 1320, end: 420, tz: 'UTC', days: 127, mentions: false } })));
    renderIn(<NotificationSettingsScreen />);
    fireEvent.click(screen.getByRole('checkbox', { name: 'Quiet hours' }));
    await flush();
    expect(fakeCore.callsOf('clearQuietHours')).toEqual([{}]);
  });
});

describe('a chat’s notifications', () => {
  const saved = (patch: Partial<ChatNotifications> = {}): ChatNotifications => ({ mutedUntil: null, mentionsOnly: false, messageTone: null, ringtone: null, ...patch });
  const open = async (chatId: string, answer = saved()) => {
    fakeCore.answer('chatNotifications', () => Promise.resolve(answer));
    renderIn(<ChatNotificationsScreen chatId={chatId} />);
    await flush();
  };
  const sent = () => fakeCore.callsOf('setChatNotifications');
  const unchanged = { mutedUntil: null, unmute: null, mentionsOnly: null, messageTone: null, ringtone: null, followSpace: null };

  it('a channel follows its space or has a setting of its own', async () => {
    await open('ch1', saved({ followsSpace: true }));
    const follow = screen.getByRole('switch', { name: FOLLOW_SPACE }) as HTMLInputElement;
    expect(follow.checked).toBe(true);
    expect(screen.queryByRole('radio', { name: 'Mute' })).toBeNull();
    fireEvent.click(follow);
    await flush();
    expect(sent()).toEqual([{ chatId: 'ch1', ...unchanged, followSpace: false }]);
    expect(screen.getByRole('radio', { name: 'Mute' })).toBeTruthy();
  });

  it('a chat that is no channel has nothing to follow', async () => {
    await open('g1', saved({ followsSpace: null }));
    expect(screen.queryByRole('switch', { name: FOLLOW_SPACE })).toBeNull();
  });

  it.each([
    ['direct', 'd1', true],
    ['group', 'g1', true],
    ['channel', 'ch1', false],
  ])('a %s chat offers a ringtone: %s', async (_, id, rings) => {
    await open(id);
    expect(screen.queryByRole('combobox', { name: 'Ringtone' }) !== null).toBe(rings);
    expect(fakeCore.callsOf('chatNotifications')).toEqual([{ chatId: id }]);
  });

  it('mutes for 8 hours, for a week or always', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-03-02T10:00:00Z'));
    await open('d1');
    for (const [index, until] of [
      ['0', '2026-03-02T18:00:00.000Z'],
      ['1', '2026-03-09T10:00:00.000Z'],
      ['2', '9999-12-31T23:59:59Z'],
    ]) {
      fireEvent.change(select('Mute for'), { target: { value: index } });
      fireEvent.click(screen.getByRole('radio', { name: 'Mute' }));
      await flush();
      expect(sent().at(-1)).toEqual({ chatId: 'd1', ...unchanged, mutedUntil: until, mentionsOnly: false });
    }
    vi.useRealTimers();
  });

  it('unmutes and sets mentions only', async () => {
    await open('g1', saved({ mutedUntil: '9999-12-31T23:59:59Z' }));
    expect((screen.getByRole('radio', { name: 'Mute' }) as HTMLInputElement).checked).toBe(true);
    fireEvent.click(screen.getByRole('radio', { name: 'Mentions only' }));
    await flush();
    expect(sent()).toEqual([{ chatId: 'g1', ...unchanged, unmute: true, mentionsOnly: true }]);
    expect((screen.getByRole('radio', { name: 'Mentions only' }) as HTMLInputElement).checked).toBe(true);
  });

  it('picks a tone of its own or follows the device', async () => {
    await open('d1', saved({ messageTone: 'drop' }));
    expect(options('Message tone')).toEqual(["This device's (Chime)", 'Chime', 'Drop', 'Bloom', 'Glass', 'Knock', 'None']);
    expect(options('Ringtone')).toEqual(["This device's (Velna)", 'Marimba', 'Pulse', 'Horizon', 'Trill']);
    expect(select('Message tone').value).toBe('drop');
    fireEvent.click(screen.getByRole('button', { name: 'Play message tone' }));
    fireEvent.change(select('Message tone'), { target: { value: 'velna' } });
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Play message tone' }));
    fireEvent.change(select('Ringtone'), { target: { value: 'pulse' } });
    await flush();
    expect(previews.map(([name]) => name)).toEqual(['velna_tone_drop', 'velna_tone_chime']);
    expect(sent()).toEqual([
      { chatId: 'd1', ...unchanged, messageTone: 'velna' },
      { chatId: 'd1', ...unchanged, ringtone: 'pulse' },
    ]);
  });

  it('says why it cannot load', async () => {
    fakeCore.answer('chatNotifications', () => Promise.reject(new Error('Chat not found')));
    renderIn(<ChatNotificationsScreen chatId="zz" />);
    await flush();
    expect(screen.getByRole('alert').textContent).not.toBe('');
  });
});
