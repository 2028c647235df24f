// What the spaces screens decide themselves: the forms' limits and switches,
// the notification choice, the roles offered. The rights that depend on the
// service's records come from the core as booleans.
import type { SpaceRole } from '../core';

export const SPACE_NAME_LIMIT = 80;
export const SPACE_ABOUT_LIMIT = 280;

const length = (text: string) => [...text].length;

/** Why a space's name and about cannot be saved, or null when they can. */
export function spaceFormProblem(name: string, about: string): string | null {
  if (name.trim() === '') return 'Give the space a name.';
  if (length(name.trim()) > SPACE_NAME_LIMIT) return `A space's name is at most ${SPACE_NAME_LIMIT} characters.`;
  if (length(about.trim()) > SPACE_ABOUT_LIMIT) return `The about text is at most ${SPACE_ABOUT_LIMIT} characters.`;
  return null;
}

export interface ChannelForm {
  name: string;
  topic: string;
  private: boolean;
  announcement: boolean;
  everyone: boolean;
}

/** A channel is never both private and joined by everyone: each switch is off limits while the other is on. */
export const channelSwitchesLocked = (form: Pick<ChannelForm, 'private' | 'everyone'>) => ({
  private: form.everyone,
  everyone: form.private,
});

/** What creating the channel sends: name and topic trimmed, everyone-joins only for an open channel. */
export const channelRequest = (form: ChannelForm): ChannelForm => ({
  name: form.name.trim(),
  topic: form.topic.trim(),
  private: form.private,
  announcement: form.announcement,
  everyone: form.everyone && !form.private,
});

export type NotifyChoice = 'all' | 'mentions' | 'muted';

export interface NotifySettings {
  mutedUntil: string | null;
  mentionsOnly: boolean;
}

export function notifyChoice(settings: NotifySettings, now: Date): NotifyChoice {
  if (settings.mutedUntil && Date.parse(settings.mutedUntil) > now.getTime()) return 'muted';
  return settings.mentionsOnly ? 'mentions' : 'all';
}

export const MUTE_ALWAYS = '9999-12-31T23:59:59Z';
const HOUR = 3600_000;

export const MUTE_CHOICES = [
  { label: 'For 8 hours', until: (now: Date) => new Date(now.getTime() + 8 * HOUR).toISOString() },
  { label: 'For a week', until: (now: Date) => new Date(now.getTime() + 7 * 24 * HOUR).toISOString() },
  { label: 'Always', until: () => MUTE_ALWAYS },
] as const;

/** What "All messages" and "Mentions only" send. */
export function notifySettings(choice: Exclude<NotifyChoice, 'muted'>): NotifySettings {
  return { mutedUntil: null, mentionsOnly: choice === 'mentions' };
}

/** The roles a manageable member can be given (guests keep theirs). */
export const roleChoices = (member: { role: SpaceRole }): SpaceRole[] => (member.role === 'guest' ? [] : ['admin', 'member']);

/** Deleting a space needs its exact name typed. */
export const deleteConfirmed = (typed: string, name: string) => typed === name;
