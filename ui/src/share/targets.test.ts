import { describe, expect, it } from 'vitest';
import { COPIED_NOTE, COPY_REFUSED_NOTE, copyForSharing, openTarget, shareTargets, type ShareTargetInput } from './targets';

const U = 'https://velna.chat/j/abc';
const base: ShareTargetInput = { text: 'Join me', url: U, hasShareSheet: false };

describe('share targets', () => {
  it.each<[string, Partial<ShareTargetInput>, string[]]>([
    ['Linux, no QR', {}, ['WhatsApp', 'Text message', 'Email', 'Telegram', 'Copy']],
    ['QR allowed', { allowQr: true }, ['WhatsApp', 'Text message', 'Email', 'Telegram', 'Copy', 'QR code']],
    ['QR allowed but no link', { allowQr: true, url: null }, ['WhatsApp', 'Text message', 'Email', 'Telegram', 'Copy']],
    ['with a sheet', { hasShareSheet: true }, ['WhatsApp', 'Text message', 'Email', 'Telegram', 'Copy', 'More']],
    ['texts by the service', { invitesByText: 'yes' }, ['WhatsApp', 'Send a text', 'Email', 'Telegram', 'Copy']],
    ['after one was sent', { invitesByText: 'sent' }, ['WhatsApp', 'Send another text', 'Email', 'Telegram', 'Copy']],
  ])('the row in order: %s', (_, input, labels) => {
    expect(shareTargets({ ...base, ...input }).map((t) => t.label)).toEqual(labels);
  });

  it.each<[string, Partial<ShareTargetInput>, Record<string, string | undefined>]>([
    [
      'text and link',
      { phone: '+15550100' },
      {
        whatsapp: `https://wa.me/?text=Join%20me%20${encodeURIComponent(U)}`,
        sms: `sms:%2B15550100?body=Join%20me%20${encodeURIComponent(U)}`,
        email: `mailto:?subject=Velna&body=Join%20me%20${encodeURIComponent(U)}`,
        telegram: `https://t.me/share/url?url=${encodeURIComponent(U)}&text=Join%20me`,
        copy: undefined,
      },
    ],
    [
      'text holding the link, own subject, no phone',
      { text: `Join me ${U} now & then`, subject: 'Our space' },
      {
        whatsapp: `https://wa.me/?text=${encodeURIComponent(`Join me ${U} now & then`)}`,
        sms: `sms:?body=${encodeURIComponent(`Join me ${U} now & then`)}`,
        email: `mailto:?subject=Our%20space&body=${encodeURIComponent(`Join me ${U} now & then`)}`,
        telegram: `https://t.me/share/url?url=${encodeURIComponent(U)}&text=${encodeURIComponent('Join me  now & then')}`,
        copy: undefined,
      },
    ],
  ])('addresses: %s', (_, input, addresses) => {
    const shown = Object.fromEntries(shareTargets({ ...base, ...input }).map((t) => [t.id, t.address]));
    expect(shown).toEqual(addresses);
  });

  it('opens addresses through the opener and ignores its refusal', async () => {
    const opened: string[] = [];
    const openUrl = async (url: string) => {
      opened.push(url);
      if (url.startsWith('sms:')) throw 'That address cannot be opened.';
    };
    for (const target of shareTargets(base)) await openTarget(openUrl, target);
    expect(opened.map((url) => url.split(':')[0])).toEqual(['https', 'sms', 'mailto', 'https']);
  });

  it.each<[string, () => Promise<void>, string, string[]]>([
    ['copied', async () => undefined, COPIED_NOTE, [`Join me ${U}`]],
    ['refused', () => Promise.reject(new Error('denied')), COPY_REFUSED_NOTE, []],
  ])('Copy: %s', async (_, write, note, copied) => {
    const got: string[] = [];
    const clipboard = { writeText: (text: string) => write().then(() => void got.push(text)) };
    await expect(copyForSharing(clipboard, 'Join me', U)).resolves.toBe(note);
    expect(got).toEqual(copied);
  });
});
