// What the frame shows of the messenger's state: counts, spaces, the assistant
// and the user's avatar. The areas that own these values provide them; until
// then the frame shows no counts.
import { createContext, useContext } from 'react';

export interface SpaceChannel {
  id: string;
  title: string;
}

export interface SpaceTile {
  id: string;
  name: string;
  avatarUrl?: string | null;
  mentions: number;
  unread: boolean;
  channels: readonly SpaceChannel[];
  /** The channel last shown in this space on this device. */
  lastChannel: string | null;
}

export interface ShellData {
  /** Unread messages over chats that are neither muted, archived nor channels. */
  unreadTotal: number;
  missedCalls: number;
  /** Reminders whose time has come. */
  dueReminders: number;
  /** The user's spaces in the user's own order. */
  spaces: readonly SpaceTile[];
  assistant: { available: boolean; writing: boolean };
  me: { name: string; avatarUrl: string | null } | null;
}

export const EMPTY_SHELL_DATA: ShellData = {
  unreadTotal: 0,
  missedCalls: 0,
  dueReminders: 0,
  spaces: [],
  assistant: { available: false, writing: false },
  me: null,
};

export const ShellDataContext = createContext<ShellData>(EMPTY_SHELL_DATA);

export const useShellData = () => useContext(ShellDataContext);

/** The channel /spaces/:id opens: the last one shown, else the one titled "general", else the
 * first; null when the space has none. */
export function spaceLanding(space: Pick<SpaceTile, 'channels' | 'lastChannel'>): string | null {
  const { channels, lastChannel } = space;
  if (lastChannel !== null && channels.some((channel) => channel.id === lastChannel)) return lastChannel;
  return (channels.find((channel) => channel.title === 'general') ?? channels[0])?.id ?? null;
}
