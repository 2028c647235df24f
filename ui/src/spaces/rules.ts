// What the spaces screens decide themselves: the forms' limits and switches,
// the notification choice, and which members the user may manage. The rights
// that depend on the service's records come from the core as booleans.
import type { SpaceRole } from './texts';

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

/** The channel's name as it will look: lower case, blanks and underscores as "-", nothing but letters,
 * digits and "-". */
export const channelNamePreview = (name: string) =>
  name
    .trim()
    .toLowerCase()
    .replace(/[\s_]+/gu, '-')
    .replace(/[^\p{L}\p{N}-]/gu, '');

export type NotifyChoice = 'all' | 'mentions' | 'muted';

export interface NotifySettings {
  muted_until: string | null;
  mentions_only?: boolean | null;
}

/** A space's notification choice; `mentions_only` absent counts as on. */
export function notifyChoice(settings: NotifySettings, now: Date): NotifyChoice {
  if (settings.muted_until && Date.parse(settings.muted_until) > now.getTime()) return 'muted';
  return settings.mentions_only === false ? 'all' : 'mentions';
}

export const MUTE_ALWAYS = '9999-12-31T23:59:59Z';
const HOUR = 3600_000;

export const MUTE_CHOICES = [
  { label: 'For 8 hours', until: (now: Date) => new Date(now.getTime() + 8 * HOUR).toISOString() },
  { label: 'For a week', until: (now: Date) => new Date(now.getTime() + 7 * 24 * HOUR).toISOString() },
  { label: 'Always', until: () => MUTE_ALWAYS },
] as const;

/** The settings "All messages" and "Mentions only" send; muting sends only the instant. */
export function notifySettings(choice: Exclude<NotifyChoice, 'muted'>): Required<NotifySettings> {
  return { muted_until: null, mentions_only: choice === 'mentions' };
}

export const isSpaceAdmin = (role: SpaceRole) => role === 'owner' || role === 'admin';

/** Whether the user may change the role of, or remove, a member: admins act on others who are not the
 * owner, and on another admin only when they are the owner. */
export function canManageMember(me: { id: string; role: SpaceRole }, member: { id: string; role: SpaceRole }): boolean {
  if (member.id === me.id || !isSpaceAdmin(me.role) || member.role === 'owner') return false;
  return member.role !== 'admin' || me.role === 'owner';
}

/** The roles a manageable member can be given (guests keep theirs). */
export const roleChoices = (member: { role: SpaceRole }): SpaceRole[] => (member.role === 'guest' ? [] : ['admin', 'member']);

/** Deleting a space needs its exact name typed. */
export const deleteConfirmed = (typed: string, name: string) => typed === name;
