import type { Block, ComposerValue, MentionName, SendOutcome, SizeCheck } from '../core/surface.gen';

/** What a conversation screen asks of the core, bound to one chat. */
export interface ChatActions {
  loadOlder: () => Promise<unknown>;
  send: (value: ComposerValue) => Promise<SendOutcome>;
  retry: (clientId: string) => Promise<unknown>;
  react: (messageId: string, key: string, remove: boolean) => Promise<unknown>;
  markRead: () => Promise<unknown>;
  setDraft: (value: ComposerValue | null) => Promise<unknown>;
  measure: (value: ComposerValue) => Promise<SizeCheck>;
  parse: (body: string, format: 'md' | undefined, mentions: MentionName[]) => Promise<Block[]>;
}

export type CoreCall = (op: string, args: Record<string, unknown>) => Promise<unknown>;

/** Binds the chat operations of the core surface to one chat (or thread). */
export function chatActions(call: CoreCall, chatId: string, threadRoot: string | null = null): ChatActions {
  return {
    loadOlder: () => call('loadOlder', threadRoot ? { chatId, rootId: threadRoot } : { chatId }),
    send: (value) =>
      call('send', {
        chatId,
        content: { type: 'text', body: value.body, ...(value.format ? { format: value.format } : {}), ...(value.mentions.length ? { mentions: value.mentions } : {}) },
        threadRoot,
        mentions: value.mentions,
      }) as Promise<SendOutcome>,
    retry: (clientId) => call('retry', { chatId, clientId, threadRoot }),
    react: (messageId, key, remove) => call('react', { chatId, messageId, key, remove }),
    markRead: () => call('markRead', { chatId }),
    // A thread's composer keeps no draft: the chat's own is not overwritten.
    setDraft: (value) => (threadRoot ? Promise.resolve(null) : call('setDraft', { chatId, value })),
    measure: (value) => call('checkSize', { body: value.body, mentions: value.mentions.length }) as Promise<SizeCheck>,
    parse: (body, format, mentions) => call('parseBody', { body, format: format ?? null, mentions }) as Promise<Block[]>,
  };
}
