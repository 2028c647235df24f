// What a new incoming message makes the interface do: which sound, whether a banner.
import type { IncomingMessage } from '../core';
import type { RecipeName } from './recipes';
import { chatShownAt, showsChatList } from './routes';
import { messageToneRecipe } from './tones';

/** How much of the user's attention the window has, read when a message arrives. */
export interface Attention {
  hidden: boolean;
  focused: boolean;
  pathname: string;
}

export const MIN_SOUND_GAP_MS = 1200;
export const AFTER_CALL_MS = 5000;

// On the desktop system notices are always allowed: an unfocused window leaves the
// message to the host's notification, and the interface stays quiet.
const inFront = (attention: Attention) => !attention.hidden && attention.focused;

/** The sound for an incoming message, before the gate; null for none. */
export function incomingSound(incoming: IncomingMessage, attention: Attention): RecipeName | null {
  if (incoming.callEvent || !inFront(attention)) return null;
  const tone = messageToneRecipe(incoming.tone);
  if (tone === null) return null;
  return chatShownAt(attention.pathname) === incoming.chatId ? 'tick' : tone;
}

export type Placement = 'system' | 'banner' | 'none';

export function placement(chatId: string, attention: Attention): Placement {
  if (!inFront(attention)) return 'system';
  if (showsChatList(attention.pathname) || chatShownAt(attention.pathname) === chatId) return 'none';
  return 'banner';
}

/** Whether a banner is due: archived chats never raise one, and a system notice is the host's. */
export const wantsBanner = (incoming: IncomingMessage, attention: Attention) => !incoming.archived && placement(incoming.chatId, attention) === 'banner';

/** Silences sounds during a call and shortly after, and spaces sounds out. */
export interface SoundGate {
  /** Whether a sound may play now; a yes counts as played. */
  allow(soundsOn: boolean): boolean;
  /** A call is active, being joined or ringing (true), or no longer (false). */
  setCallBusy(busy: boolean): void;
}

export function createSoundGate(now: () => number = Date.now): SoundGate {
  let busy = false;
  let callEndedAt = -Infinity;
  let lastSound = -Infinity;
  return {
    allow(soundsOn) {
      const at = now();
      if (!soundsOn || busy || at - callEndedAt < AFTER_CALL_MS || at - lastSound < MIN_SOUND_GAP_MS) return false;
      lastSound = at;
      return true;
    },
    setCallBusy(value) {
      if (busy && !value) callEndedAt = now();
      busy = value;
    },
  };
}

/** The page's gate; the calls screens tell it when a call is busy. */
export const soundGate = createSoundGate();

/** Collects the sounds due in one change and plays the one that matters most. */
export interface SoundQueue {
  due(name: RecipeName, soundsOn: boolean): void;
}

// A message tone wins over "tick", and both over "sent".
const rank = (name: RecipeName) => (name === 'sent' ? 0 : name === 'tick' ? 1 : 2);

export function createSoundQueue(play: (name: RecipeName) => void, gate: SoundGate): SoundQueue {
  let pending: { name: RecipeName; soundsOn: boolean } | null = null;
  return {
    due(name, soundsOn) {
      if (pending) {
        if (rank(name) > rank(pending.name)) pending = { name, soundsOn };
        return;
      }
      pending = { name, soundsOn };
      // The watchers of one change all run before the page's next task.
      queueMicrotask(() => {
        const chosen = pending!;
        pending = null;
        if (gate.allow(chosen.soundsOn)) play(chosen.name);
      });
    },
  };
}

export function windowTitle(count: number): string {
  if (count <= 0) return 'Velna';
  return `(${count > 99 ? '99+' : count}) Velna`;
}
