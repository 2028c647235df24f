import { describe, expect, it } from 'vitest';
import { createDesktop, type Theme, type ThemePreference } from './desktop';
import { createEvents } from './events';
import { eventHost, hostEvent } from './events-host';
import { failure, jsonAnswer, jsonOf, text, type Received } from './fake-host';
import { createBridge } from './transport';

function setUp(answer?: (request: Received) => Response) {
  const host = eventHost(answer);
  const bridge = createBridge(host.fetcher);
  const desktop = createDesktop(bridge, createEvents(bridge, { retryDelayMs: 0 }));
  const calls = () => host.received.filter((r) => r.command !== '__channel_next').map((r) => [r.command, jsonOf(r.body)]);
  return { host, desktop, calls };
}

describe('desktop', () => {
  it.each<[string, unknown, string[]]>([
    ['no links', null, []],
    ['links', ['velna://a', 'velna://b'], ['velna://a', 'velna://b']],
  ])('launchUrls answers the start links (%s)', async (_, current, expected) => {
    const { desktop, calls } = setUp(() => jsonAnswer(current));
    await expect(desktop.launchUrls()).resolves.toEqual(expected);
    expect(calls()).toEqual([['__deep_link_current', {}]]);
  });

  it('onDeepLink calls the handler once per link, in order, skipping payloads that are not lists of links', async () => {
    const { host, desktop } = setUp();
    const urls: string[] = [];
    const unlisten = desktop.onDeepLink((url) => urls.push(url));

    for (const payload of [['velna://a', 'velna://b'], 'velna://x', [1, 'velna://y'], { 0: 'velna://z' }, [], ['velna://c']]) {
      host.send(hostEvent('deep-link://new-url', payload));
    }
    host.send(hostEvent('other', ['velna://other']));
    host.send(hostEvent('deep-link://new-url', ['velna://d']));

    await expect.poll(() => urls).toEqual(['velna://a', 'velna://b', 'velna://c', 'velna://d']);
    unlisten();
  });

  it('openUrl sends the address and passes the refusal on', async () => {
    const { desktop, calls } = setUp((r) =>
      text(r.body).includes('https:') ? jsonAnswer(null) : failure(400, 'That address cannot be opened.'),
    );
    await expect(desktop.openUrl('https://velna.example/help')).resolves.toBeUndefined();
    await expect(desktop.openUrl('file:///etc/passwd')).rejects.toBe('That address cannot be opened.');
    expect(calls()).toEqual([
      ['__open_url', { url: 'https://velna.example/help' }],
      ['__open_url', { url: 'file:///etc/passwd' }],
    ]);
  });

  it.each<[Theme, ThemePreference, Theme | null]>([
    ['dark', 'system', null],
    ['light', 'system', null],
    ['dark', 'dark', 'dark'],
    ['light', 'light', 'light'],
  ])('applyTheme(%s, %s) sets the window theme %o and the colour', async (theme, preference, sent) => {
    const { desktop, calls } = setUp();
    await desktop.applyTheme(theme, preference, '#121419');
    expect(calls()).toEqual([
      ['__window_set_theme', { theme: sent }],
      ['__window_set_background', { colour: '#121419' }],
    ]);
  });

  it('applyTheme never rejects and still sets the colour when the theme fails', async () => {
    const { desktop, calls } = setUp(() => failure(500, 'no window'));
    await expect(desktop.applyTheme('light', 'light', '#F8F7F3')).resolves.toBeUndefined();
    expect(calls().map(([command]) => command)).toEqual(['__window_set_theme', '__window_set_background']);
  });
});
