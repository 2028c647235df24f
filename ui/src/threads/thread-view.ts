import type { ChatViewState, ThreadViewState } from '../core/surface.gen';

/**
 * What the conversation view shows of a thread: its root first, then the
 * replies. The root stays at the top however many older replies load after it.
 */
export function threadConversation(thread: ThreadViewState): ChatViewState {
  return {
    chat: thread.chat,
    messages: thread.root ? [thread.root, ...thread.messages] : thread.messages,
    hasOlder: thread.hasOlder,
    typing: [],
    stars: [],
  };
}
