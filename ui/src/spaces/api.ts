// What the spaces screens ask of the core, named as the screens think of it.
// `coreSpacesApi` binds it to the core surface's operations.
import type { ChannelForm, NotifySettings } from './rules';
import type { SpaceRole } from './texts';

export interface Member {
  id: string;
  name: string;
  avatarUrl: string | null;
  role: SpaceRole;
}

export interface InvitePreview {
  id: string;
  name: string;
  about: string;
  avatarUrl: string | null;
  memberCount: number;
  /** The user is in the space already. */
  member: boolean;
  /** The invite lets the user in as a guest, to `channels` only. */
  guest: boolean;
  channels: string[];
}

export interface SharePreview {
  name: string;
  private: boolean;
  topic: string;
  space: { id: string; name: string };
  /** The user's spaces the channel can be added to; empty when the user administers none. */
  spaces: Array<{ id: string; name: string }>;
}

export interface GuestInvite {
  code: string;
  channels: string[];
}

export interface ChannelEntry {
  id: string;
  name: string;
  topic: string;
  private: boolean;
  memberCount: number;
  joined: boolean;
}

export interface ChannelChanges {
  name?: string;
  topic?: string;
  private?: boolean;
  auto_join?: boolean;
  only_admins_post?: boolean;
}

export interface SpacesApi {
  createSpace(name: string, about: string): Promise<{ id: string }>;
  joinSpace(code: string): Promise<{ id: string }>;
  leaveSpace(spaceId: string, remove: boolean): Promise<unknown>;
  updateSpace(spaceId: string, changes: { name?: string; about?: string }): Promise<unknown>;
  updateSpaceApps(spaceId: string, apps: Record<string, boolean>): Promise<unknown>;
  setSpaceNotifications(spaceId: string, settings: NotifySettings): Promise<unknown>;
  markSpaceRead(spaceId: string): Promise<unknown>;
  createChannel(spaceId: string, channel: ChannelForm): Promise<{ id: string }>;
  joinChannel(spaceId: string, channelId: string): Promise<{ id: string }>;
  leaveChannel(spaceId: string, channelId: string): Promise<unknown>;
  updateChannel(spaceId: string, channelId: string, changes: ChannelChanges): Promise<unknown>;
  deleteChannel(spaceId: string, channelId: string): Promise<unknown>;
  /** The channels the user may browse; admins see private ones too. */
  browseChannels(spaceId: string, all: boolean): Promise<ChannelEntry[]>;
  members(spaceId: string): Promise<Member[]>;
  setRole(spaceId: string, userId: string, role: SpaceRole): Promise<unknown>;
  removeMember(spaceId: string, userId: string): Promise<unknown>;
  /** The open invite's code, made when there is none. */
  invite(spaceId: string): Promise<string>;
  revokeInvite(spaceId: string): Promise<unknown>;
  previewInvite(code: string): Promise<InvitePreview>;
  guestInvites(spaceId: string): Promise<GuestInvite[]>;
  createGuestInvite(spaceId: string, channelIds: string[]): Promise<string>;
  revokeGuestInvite(spaceId: string, code: string): Promise<unknown>;
  addGuests(spaceId: string, userIds: string[], channelIds: string[]): Promise<{ added: number; skipped: number }>;
  shareChannel(spaceId: string, channelId: string): Promise<unknown>;
  revokeShare(spaceId: string, channelId: string): Promise<unknown>;
  stopSharing(spaceId: string, channelId: string, otherSpaceId: string): Promise<unknown>;
  previewShare(code: string): Promise<SharePreview>;
  acceptShare(code: string, spaceId: string): Promise<{ id: string }>;
}
