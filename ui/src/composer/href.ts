import { checkAddress } from './reading';

const LABEL = '[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?';
const HOST = new RegExp(`^${LABEL}(?:\\.${LABEL})+(?::\\d{1,5})?(?:[/?#]\\S*)?$`);
const EMAIL = /^[^\s/:@]+@[^\s@]+\.[^\s@]+$/;

/** Reads what the user typed into the link form as an address, or null. */
export function normaliseHref(text: string): string | null {
  const trimmed = text.trim();
  if (trimmed === '') return null;
  if (/^(https?:\/\/|mailto:)/i.test(trimmed)) return checkAddress(trimmed);
  if (EMAIL.test(trimmed)) return checkAddress(`mailto:${trimmed}`);
  if (HOST.test(trimmed)) return checkAddress(`https://${trimmed}`);
  return null;
}
