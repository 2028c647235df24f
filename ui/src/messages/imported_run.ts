import { dayKey, dayLabel, shortTime } from './texts';
import type { ChatMember, DisplayMessage } from '../core/surface.gen';

/** One entry of an import batch, as the content validator keeps it. */
export interface ImportedMessage {
  id: string;
  original_time: string;
  original_sender: string | null;
  sender_id?: string;
  body?: string;
  media?: { mime?: string; name?: string };
  media_kind?: 'photo' | 'video' | 'file' | 'voice';
  omitted?: string;
  deleted?: boolean;
  edited?: boolean;
  system?: boolean;
}

export const FIRST_SHOWN = 60;
export const SHOW_STEP = 240;

const MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];

const OMITTED: Record<string, string> = {
  photo: 'Photo',
  video: 'Video',
  audio: 'Audio',
  sticker: 'Sticker',
  gif: 'GIF',
  document: 'Document',
  contact: 'Contact card',
};

export type ImportedItem =
  | { type: 'earlier'; key: string; text: string }
  | { type: 'day'; key: string; text: string }
  | { type: 'note'; key: string; text: string }
  | {
      type: 'bubble';
      key: string;
      outgoing: boolean;
      author: string | null;
      text: string;
      italic: boolean;
      media: { kind: 'photo' | 'video' | 'file' | 'voice'; name: string | null } | null;
      edited: boolean;
      time: string;
    }
  | { type: 'end'; key: string; text: string };

function entriesOf(batches: DisplayMessage[]): ImportedMessage[] {
  const seen = new Set<string>();
  const out: ImportedMessage[] = [];
  for (const batch of batches) {
    if (batch.content?.type !== 'imported') continue;
    for (const raw of batch.content.messages as ImportedMessage[]) {
      if (seen.has(raw.id)) continue;
      seen.add(raw.id);
      out.push(raw);
    }
  }
  // Stable: equal times keep batch order.
  return out.map((m, k) => [m, k] as const).sort(([a, i], [b, j]) => (a.original_time < b.original_time ? -1 : a.original_time > b.original_time ? 1 : i - j)).map(([m]) => m);
}

function omittedText(m: ImportedMessage): string {
  const head = `${OMITTED[m.omitted!] ?? 'Media'} not included in the export`;
  return m.body ? `${head}: ${m.body}` : head;
}

function longDate(when: Date): string {
  return `${when.getDate()} ${MONTHS[when.getMonth()]} ${when.getFullYear()}`;
}

/** The rows of one imported run: the last `shown` messages, their days and authors, and the closing note. */
export function buildImportedRun(batches: DisplayMessage[], me: string, members: ChatMember[], shown: number, now: Date): ImportedItem[] {
  const all = entriesOf(batches);
  const hidden = Math.max(0, all.length - shown);
  const items: ImportedItem[] = [];
  const runKey = batches[0]?.id ?? 'run';
  if (hidden > 0) items.push({ type: 'earlier', key: `${runKey}:earlier`, text: `Show ${Math.min(hidden, SHOW_STEP)} earlier imported messages` });
  let lastDay: string | null = null;
  let lastAuthor: string | null = null;
  for (const m of all.slice(hidden)) {
    const when = new Date(m.original_time);
    const valid = !Number.isNaN(when.getTime());
    const day = valid ? dayKey(when) : null;
    if (valid && day !== lastDay) items.push({ type: 'day', key: `${runKey}:${m.id}:day`, text: dayLabel(when, now) });
    lastDay = day;
    if (m.system) {
      items.push({ type: 'note', key: `${runKey}:${m.id}`, text: m.body ?? '' });
      lastAuthor = null;
      continue;
    }
    const member = members.find((x) => x.id === m.sender_id);
    const author = member?.name ?? m.original_sender ?? 'Someone';
    const media = m.media && !m.deleted ? { kind: m.media_kind ?? 'file', name: m.media.name ?? null } : null;
    const italic = !!m.deleted || (!!m.omitted && !media);
    items.push({
      type: 'bubble',
      key: `${runKey}:${m.id}`,
      outgoing: m.sender_id === me,
      author: author === lastAuthor ? null : author,
      text: m.deleted ? 'This message was deleted.' : m.omitted && !media ? omittedText(m) : (m.body ?? ''),
      italic,
      media,
      edited: !!m.edited,
      time: valid ? shortTime(when) : '',
    });
    lastAuthor = author;
  }
  const last = batches[batches.length - 1];
  if (last) {
    const importer = last.senderId === me ? 'You' : (members.find((x) => x.id === last.senderId)?.name ?? 'Someone');
    const count = all.length;
    items.push({
      type: 'end',
      key: `${runKey}:end`,
      text: `${importer} imported ${count.toLocaleString('en-GB')}${count === 1 ? ' message' : ' messages'} from WhatsApp on ${longDate(new Date(last.createdAt))}`,
    });
  }
  return items;
}
