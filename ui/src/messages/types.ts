// The shapes the chat screens receive from the core (chat list, conversation
// views) and the arguments of the operations they call. Kept in one place so
// they can give way to the types generated from the core's surface schema.

import type { Block } from '../core/surface.gen';

export type MessageStatus = 'sending' | 'failed' | 'sent' | 'delivered' | 'read';
export type ChatKind = 'direct' | 'group' | 'channel' | 'assistant' | 'self';
export type Problem = 'missing_key' | 'lost' | 'invalid' | 'replay' | 'deleted' | 'malformed';

export interface Album {
  id: string;
  index: number;
  count: number;
}

export interface MediaDescriptor {
  mime: string;
  size: number;
  name?: string;
  width?: number;
  height?: number;
  duration?: number;
}

/** Validated message content; only the fields the screens read are spelled out. */
export type Content =
  | {
      type: 'text';
      body: string;
      format?: 'md';
      reply_to?: string;
      mentions?: string[];
      forwarded?: boolean;
      workflow?: { id: string; name: string; kind: 'welcome' | 'recurring' };
    }
  | {
      type: 'media';
      kind: 'photo' | 'video' | 'file' | 'voice';
      media: MediaDescriptor;
      caption?: string;
      reply_to?: string;
      forwarded?: boolean;
      album?: Album;
      mentions?: string[];
    }
  | { type: 'location'; lat: number; lng: number; title?: string; live_until?: string }
  | { type: 'contact'; user_id: string; name: string }
  | { type: 'poll'; question: string; options: string[]; multiple?: boolean }
  | { type: 'vote'; poll_id: string; options: number[] }
  | { type: 'call'; call_id: string; media: 'voice' | 'video'; event: 'started' | 'ended' | 'missed'; duration?: number }
  | { type: 'notice'; event: 'ostrune_asked' }
  | { type: 'ostrune'; body: string; chat_id: string }
  | { type: 'imported'; source: 'whatsapp'; import_id: string; messages: unknown[] };

/** One row of a conversation view, with the core's field names. */
export interface DisplayMessage {
  id: string;
  clientId: string | null;
  chatId: string;
  senderId: string | null;
  createdAt: string;
  seq: number;
  kind: 'system' | 'message';
  content: Content | null;
  problem?: Problem | null;
  unverified?: boolean;
  /** The centred text of a system row, worded by the core; null when it has none. */
  systemText?: string | null;
  edited?: string | null;
  editedFormat?: 'md' | null;
  reactions?: Record<string, string[]>;
  deleted?: boolean;
  status?: MessageStatus | null;
  expiresAt?: string | null;
  threadRoot?: string | null;
  replyCount?: number;
  lastReplyAt?: string | null;
  progress?: number | null;
  /** The text the row shows (body, caption or answer; the edit when edited), parsed by the core; null when none. */
  blocks?: Block[] | null;
  /** The same text as plain text, for quotes. */
  plain?: string | null;
}

export interface ChatMember {
  id: string;
  name: string;
  avatarUrl?: string | null;
  guest?: boolean;
}

/** The chat as the conversation needs it. */
export interface ChatInfo {
  id: string;
  kind: ChatKind;
  title: string;
  members: ChatMember[];
  disappearAfter?: number | null;
}

/** The `view` slice: one conversation as the core holds it. */
export interface ChatViewState {
  chat: ChatInfo;
  messages: DisplayMessage[];
  hasOlder: boolean;
  typing: string[];
  stars: string[];
}

/** One row of the `chatList` slice. */
export interface ChatRow {
  id: string;
  kind: ChatKind;
  title: string;
  avatarUrl: string | null;
  preview: string;
  lastMessageAt: string | null;
  unread: number;
  mentioned: boolean;
  pinned: boolean;
  muted: boolean;
}

/** The composer's value: what message content carries. */
export interface ComposerValue {
  body: string;
  format?: 'md';
  mentions: string[];
}

/** The size rule's verdict for a body, from the core. */
export interface SizeCheck {
  ratio: number;
}

export type SendOutcome = 'sent' | 'refused' | 'queued';
