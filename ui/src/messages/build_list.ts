import {
  ENCRYPTION_NOTICE,
  dayKey,
  dayLabel,
  disappearingNote,
  memberName,
  quoteText,
  replyCountText,
  shortTime,
  statusText,
  typingLine,
  unreadableText,
  weakestStatus,
} from './texts';
import type { ChatInfo, Content, DisplayMessage, MessageStatus } from '../core/surface.gen';

export interface ListInput {
  chat: ChatInfo;
  messages: DisplayMessage[];
  me: string;
  hasOlder: boolean;
  typing: string[];
  stars: string[];
  highlightedId: string | null;
  /** True in views that show thread summaries; `inThread` for a thread's own view. */
  offersThreads: boolean;
  inThread: boolean;
  /** Whether a quote of a message that is not loaded can be opened. */
  canOpenQuote: boolean;
  now: Date;
}

export interface Chip {
  key: string;
  count: number;
  mine: boolean;
}

export interface Quote {
  messageId: string;
  author: string;
  text: string;
  loaded: boolean;
}

export interface Bubble {
  id: string;
  /** One message, or the members of an album in index order. */
  messages: DisplayMessage[];
  own: boolean;
  /** The user's unsent message that failed: shown with a retry action. */
  failed: boolean;
  unreadable: string | null;
  heading: string | null;
  quote: Quote | null;
  forwarded: boolean;
  starred: boolean;
  edited: boolean;
  highlighted: boolean;
  unverified: boolean;
  status: { status: MessageStatus; text: string } | null;
  reactions: Chip[];
  time: string;
}

export type Spacing = 'none' | 'run' | 'afterReactions';

export type ListItem =
  | { type: 'encryption'; key: string; text: string }
  | { type: 'disappearing'; key: string; text: string }
  | { type: 'day'; key: string; text: string }
  | { type: 'note'; key: string; text: string }
  | { type: 'imported'; key: string; batches: DisplayMessage[] }
  | {
      type: 'bubble';
      key: string;
      bubble: Bubble;
      runStart: boolean;
      spacing: Spacing;
      author: { name: string; avatarUrl: string | null } | null;
    }
  | { type: 'thread'; key: string; rootId: string; count: string; last: string }
  | { type: 'typing'; key: string; text: string };

const contentOf = (m: DisplayMessage): Content | null => (m.deleted ? null : m.content);

/** Step 1: votes never show; a call's "started" row hides behind a later row of the same call. */
function visibleRows(messages: DisplayMessage[]): DisplayMessage[] {
  const lastCallRow = new Map<string, number>();
  messages.forEach((m, i) => {
    const c = contentOf(m);
    if (c?.type === 'call') lastCallRow.set(c.call_id, i);
  });
  return messages.filter((m, i) => {
    const c = contentOf(m);
    if (c?.type === 'vote') return false;
    return !(c?.type === 'call' && c.event === 'started' && lastCallRow.get(c.call_id)! > i);
  });
}

/** Step 2: album grouping; each entry is shown at the place of its first member. */
function groupAlbums(rows: DisplayMessage[]): DisplayMessage[][] {
  const entries: DisplayMessage[][] = [];
  let group: { id: string; sender: string | null; count: number; members: DisplayMessage[] } | null = null;
  const close = () => {
    if (group) group.members.sort((a, b) => albumOf(a)!.index - albumOf(b)!.index);
    group = null;
  };
  for (const row of rows) {
    const album = albumOf(row);
    if (!album) {
      close();
      entries.push([row]);
      continue;
    }
    const current = group as { id: string; sender: string | null; count: number; members: DisplayMessage[] } | null;
    const joins =
      current !== null &&
      current.id === album.id &&
      current.sender === row.senderId &&
      !current.members.some((m) => albumOf(m)!.index === album.index);
    if (joins) current.members.push(row);
    else {
      close();
      group = { id: album.id, sender: row.senderId, count: album.count, members: [row] };
      entries.push(group.members);
    }
    if (group!.members.length >= group!.count) close();
  }
  close();
  return entries;
}

function albumOf(m: DisplayMessage) {
  const c = contentOf(m);
  return c?.type === 'media' && (c.kind === 'photo' || c.kind === 'video') ? (c.album ?? null) : null;
}

function replyTo(m: DisplayMessage): string | null {
  const c = contentOf(m);
  return (c?.type === 'text' || c?.type === 'media') && c.reply_to ? c.reply_to : null;
}

function mergeReactions(members: DisplayMessage[], me: string): Chip[] {
  const chips = new Map<string, Chip>();
  for (const m of members) {
    for (const [key, users] of Object.entries(m.reactions ?? {})) {
      const chip = chips.get(key) ?? { key, count: 0, mine: false };
      chip.count += users.length;
      chip.mine ||= users.includes(me);
      chips.set(key, chip);
    }
  }
  return [...chips.values()].filter((c) => c.count > 0);
}

function workflowHeading(c: Content | null): string | null {
  if (c?.type !== 'text' || !c.workflow) return null;
  return c.workflow.name || (c.workflow.kind === 'welcome' ? 'Welcome message' : 'Workflow');
}

function makeBubble(members: DisplayMessage[], input: ListInput, byId: Map<string, DisplayMessage>): Bubble {
  const first = members[0];
  const last = members[members.length - 1];
  const own = first.senderId === input.me;
  const groupLike = input.chat.kind === 'group' || input.chat.kind === 'channel';
  const content = contentOf(first);
  const replyId = members.map(replyTo).find((id) => id !== null) ?? null;
  let quote: Quote | null = null;
  if (replyId !== null) {
    const quoted = byId.get(replyId);
    quote = quoted
      ? {
          messageId: replyId,
          author: quoted.senderId === input.me ? 'You' : memberName(input.chat.members, quoted.senderId),
          text: quoteText(quoted),
          loaded: true,
        }
      : {
          messageId: replyId,
          author: 'Earlier message',
          text: input.canOpenQuote ? 'Tap to load it.' : 'Scroll up to load it.',
          loaded: false,
        };
  }
  const status = own ? (members.length > 1 ? weakestStatus(members.map((m) => m.status)) : (first.status ?? 'sent')) : null;
  return {
    id: first.id,
    messages: members,
    own,
    failed: own && members.length === 1 && first.seq === 0 && first.status === 'failed' && content?.type !== 'media',
    unreadable: unreadableText(first),
    heading: workflowHeading(content),
    quote,
    forwarded: (content?.type === 'text' || content?.type === 'media') && content.forwarded === true,
    starred: members.some((m) => input.stars.includes(m.id)),
    edited: members.some((m) => m.edited != null),
    highlighted: members.some((m) => m.id === input.highlightedId),
    unverified: members.some((m) => m.unverified === true),
    status: status ? { status, text: statusText(status, groupLike) } : null,
    reactions: mergeReactions(members, input.me),
    time: shortTime(new Date(last.createdAt)),
  };
}

type Previous = 'none' | 'system' | 'notice' | 'imported' | 'bubble';

/** Turns a view's display messages into the rows the message list shows. */
export function buildMessageList(input: ListInput): ListItem[] {
  const items: ListItem[] = [];
  const byId = new Map(input.messages.map((m) => [m.id, m]));
  const groupLike = input.chat.kind === 'group' || input.chat.kind === 'channel';

  if (!input.hasOlder) {
    items.push({ type: 'encryption', key: 'encryption', text: ENCRYPTION_NOTICE });
    if (input.chat.disappearAfter) {
      items.push({ type: 'disappearing', key: 'disappearing', text: disappearingNote(input.chat.disappearAfter) });
    }
  }

  const seenImports = new Set<string>();
  let lastDay: string | null = null;
  let previous: Previous = 'none';
  let previousSender: string | null = null;
  let previousHadReactions = false;

  for (const entry of groupAlbums(visibleRows(input.messages))) {
    const m = entry[0];
    const content = contentOf(m);
    if (content?.type === 'imported') {
      const runKey = `${m.senderId}\u0000${content.import_id}`;
      if (!seenImports.has(runKey)) {
        seenImports.add(runKey);
        const batches = input.messages.filter((b) => {
          const c = contentOf(b);
          return c?.type === 'imported' && c.import_id === content.import_id && b.senderId === m.senderId;
        });
        items.push({ type: 'imported', key: `import:${m.id}`, batches });
        lastDay = null;
        previous = 'imported';
      }
      continue;
    }

    const when = new Date(m.createdAt);
    const day = dayKey(when);
    const newDay = day !== lastDay;
    if (newDay) items.push({ type: 'day', key: `day:${m.id}`, text: dayLabel(when, input.now) });
    lastDay = day;

    if (m.kind === 'system') {
      if (m.systemText) items.push({ type: 'note', key: m.id, text: m.systemText });
      previous = 'system';
      continue;
    }
    if (content?.type === 'notice') {
      const who = m.senderId === input.me ? 'You' : memberName(input.chat.members, m.senderId);
      items.push({ type: 'note', key: m.id, text: `${who} asked Ostrune about this ${input.inThread ? 'thread' : 'chat'}` });
      previous = 'notice';
      continue;
    }
    const bubble = makeBubble(entry, input, byId);
    const runStart = previous !== 'bubble' || previousSender !== m.senderId || newDay;
    const spacing: Spacing = runStart && previous === 'bubble' ? (previousHadReactions ? 'afterReactions' : 'run') : 'none';
    const member = input.chat.members.find((x) => x.id === m.senderId);
    const author =
      runStart && groupLike && !bubble.own
        ? {
            name: member ? `${memberName(input.chat.members, m.senderId)}${member.guest ? ' (Guest)' : ''}` : 'Someone',
            avatarUrl: member?.avatarUrl ?? null,
          }
        : null;
    items.push({ type: 'bubble', key: m.id, bubble, runStart, spacing, author });
    previous = 'bubble';
    previousSender = m.senderId;
    previousHadReactions = bubble.reactions.length > 0;

    if (input.offersThreads && (m.replyCount ?? 0) > 0) {
      items.push({
        type: 'thread',
        key: `thread:${m.id}`,
        rootId: m.id,
        count: replyCountText(m.replyCount!),
        last: m.lastReplyAt ? `last at ${shortTime(new Date(m.lastReplyAt))}` : '',
      });
    }
  }

  if (input.typing.length > 0) {
    items.push({ type: 'typing', key: 'typing', text: typingLine(input.chat.members, input.typing) });
  }
  return items;
}
