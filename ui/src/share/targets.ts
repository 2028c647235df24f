// The "Share with" row: which targets it offers and the addresses they open.
import { combinedText } from './share';

export const COPIED_NOTE = 'Copied. Paste it into any app.';
export const COPY_REFUSED_NOTE = 'This device would not copy. Select the text instead.';

export type ShareTargetId = 'whatsapp' | 'sms' | 'send-text' | 'email' | 'telegram' | 'copy' | 'qr' | 'more';

export interface ShareTarget {
  id: ShareTargetId;
  label: string;
  /** Targets that leave the program: the address for the external opener. */
  address?: string;
}

export interface ShareTargetInput {
  text: string;
  url?: string | null;
  /** Subject of the mail; "Velna" when not given. */
  subject?: string;
  phone?: string | null;
  allowQr?: boolean;
  hasShareSheet: boolean;
  /** Whether the account may text invites through the service, and whether one was sent. */
  invitesByText?: 'no' | 'yes' | 'sent';
}

const encode = encodeURIComponent;

export function shareTargets(input: ShareTargetInput): ShareTarget[] {
  const { text, url, phone, allowQr, hasShareSheet, invitesByText = 'no' } = input;
  const subject = input.subject ?? 'Velna';
  const both = encode(combinedText(text, url));
  const textOnly = (url ? text.split(url).join('') : text).trim();

  const targets: ShareTarget[] = [{ id: 'whatsapp', label: 'WhatsApp', address: `https://wa.me/?text=${both}` }];
  if (invitesByText === 'no') {
    targets.push({ id: 'sms', label: 'Text message', address: `sms:${encode(phone ?? '')}?body=${both}` });
  } else {
    targets.push({ id: 'send-text', label: invitesByText === 'sent' ? 'Send another text' : 'Send a text' });
  }
  targets.push(
    { id: 'email', label: 'Email', address: `mailto:?subject=${encode(subject)}&body=${both}` },
    {
      id: 'telegram',
      label: 'Telegram',
      address: `https://t.me/share/url?url=${encode(url ?? '')}&text=${encode(textOnly)}`,
    },
    { id: 'copy', label: 'Copy' },
  );
  if (url && allowQr) targets.push({ id: 'qr', label: 'QR code' });
  if (hasShareSheet) targets.push({ id: 'more', label: 'More' });
  return targets;
}

/** Opens a target's address; the opener's refusal (a scheme it does not take) is ignored. */
export async function openTarget(openUrl: (url: string) => Promise<void>, target: ShareTarget): Promise<void> {
  if (target.address) await openUrl(target.address).catch(() => undefined);
}

/** "Copy": the combined text on the clipboard, answering the note to show. */
export async function copyForSharing(
  clipboard: { writeText(text: string): Promise<void> },
  text: string,
  url?: string | null,
): Promise<string> {
  try {
    await clipboard.writeText(combinedText(text, url));
    return COPIED_NOTE;
  } catch {
    return COPY_REFUSED_NOTE;
  }
}
