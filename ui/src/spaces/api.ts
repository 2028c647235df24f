// What the spaces screens ask of the core, bound to the core surface's
// operations. Components take the part they use, so tests give them a fake.
import { coreCall } from '../core';
import type { ChannelChanges, ChannelEntry, GuestInvite, GuestsAdded, Person, SharePreview, SpaceInvitePreview, SpaceLink, SpaceMember, SpaceRole } from '../core';
import type { ChannelForm, NotifySettings } from './rules';

export interface SpacesApi {
  createSpace(name: string, about: string): Promise<string>;
  /** `invite`: a link or a code as given. */
  joinSpace(invite: string): Promise<string>;
  previewSpaceInvite(invite: string): Promise<SpaceInvitePreview>;
  leaveSpace(spaceId: string, remove: boolean): Promise<unknown>;
  updateSpace(spaceId: string, name: string, about: string): Promise<unknown>;
  updateSpaceApps(spaceId: string, apps: Record<string, boolean>): Promise<unknown>;
  setSpaceNotifications(spaceId: string, settings: NotifySettings): Promise<unknown>;
  markSpaceRead(spaceId: string): Promise<unknown>;
  /** The user's own order of spaces, kept on this device. */
  setSpaceOrder(spaceIds: string[]): Promise<unknown>;
  createChannel(spaceId: string, channel: ChannelForm): Promise<string>;
  channelNamePreview(name: string): Promise<string>;
  joinChannel(spaceId: string, channelId: string): Promise<unknown>;
  leaveChannel(spaceId: string, channelId: string): Promise<unknown>;
  updateChannel(spaceId: string, channelId: string, changes: ChannelChanges): Promise<unknown>;
  deleteChannel(spaceId: string, channelId: string): Promise<unknown>;
  /** The channels the user may browse; with `all`, private ones the user is not in too (admins). */
  channels(spaceId: string, all: boolean): Promise<ChannelEntry[]>;
  spaceMembers(spaceId: string): Promise<SpaceMember[]>;
  setSpaceRole(spaceId: string, userId: string, role: SpaceRole): Promise<unknown>;
  removeFromSpace(spaceId: string, userId: string): Promise<unknown>;
  spaceInvite(spaceId: string): Promise<SpaceLink>;
  revokeSpaceInvite(spaceId: string): Promise<unknown>;
  guestInvites(spaceId: string): Promise<GuestInvite[]>;
  createGuestInvite(spaceId: string, channelIds: string[]): Promise<SpaceLink>;
  revokeGuestInvite(spaceId: string, code: string): Promise<unknown>;
  addGuests(spaceId: string, userIds: string[], channelIds: string[]): Promise<GuestsAdded>;
  /** People with exactly this address. */
  findPeople(email: string): Promise<Person[]>;
  shareChannel(spaceId: string, channelId: string): Promise<unknown>;
  revokeShare(spaceId: string, channelId: string): Promise<unknown>;
  stopSharing(spaceId: string, channelId: string, otherSpaceId: string): Promise<unknown>;
  previewShare(code: string): Promise<SharePreview>;
  acceptShare(code: string, spaceId: string): Promise<string>;
}

export const spacesApi: SpacesApi = {
  createSpace: (name, about) => coreCall('createSpace', { name, about }),
  joinSpace: (invite) => coreCall('joinSpace', { invite }),
  previewSpaceInvite: (invite) => coreCall('previewSpaceInvite', { invite }),
  leaveSpace: (spaceId, remove) => coreCall('leaveSpace', { spaceId, delete: remove }),
  updateSpace: (spaceId, name, about) => coreCall('updateSpace', { spaceId, name, about }),
  updateSpaceApps: (spaceId, apps) => coreCall('updateSpaceApps', { spaceId, apps }),
  setSpaceNotifications: (spaceId, settings) => coreCall('setSpaceNotifications', { spaceId, ...settings }),
  markSpaceRead: (spaceId) => coreCall('markSpaceRead', { spaceId }),
  setSpaceOrder: (spaceIds) => coreCall('setSpaceOrder', { spaceIds }),
  createChannel: (spaceId, channel) => coreCall('createChannel', { spaceId, ...channel }),
  channelNamePreview: (name) => coreCall('channelNamePreview', { name }),
  joinChannel: (spaceId, channelId) => coreCall('joinChannel', { spaceId, channelId }),
  leaveChannel: (spaceId, channelId) => coreCall('leaveChannel', { spaceId, channelId }),
  updateChannel: (spaceId, channelId, changes) => coreCall('updateChannel', { spaceId, channelId, changes }),
  deleteChannel: (spaceId, channelId) => coreCall('deleteChannel', { spaceId, channelId }),
  channels: (spaceId, all) => coreCall(all ? 'allChannels' : 'channels', { spaceId }),
  spaceMembers: (spaceId) => coreCall('spaceMembers', { spaceId }),
  setSpaceRole: (spaceId, userId, role) => coreCall('setSpaceRole', { spaceId, userId, role }),
  removeFromSpace: (spaceId, userId) => coreCall('removeFromSpace', { spaceId, userId }),
  spaceInvite: (spaceId) => coreCall('spaceInvite', { spaceId }),
  revokeSpaceInvite: (spaceId) => coreCall('revokeSpaceInvite', { spaceId }),
  guestInvites: (spaceId) => coreCall('guestInvites', { spaceId }),
  createGuestInvite: (spaceId, channelIds) => coreCall('createGuestInvite', { spaceId, channelIds }),
  revokeGuestInvite: (spaceId, code) => coreCall('revokeGuestInvite', { spaceId, code }),
  addGuests: (spaceId, userIds, channelIds) => coreCall('addGuests', { spaceId, userIds, channelIds }),
  findPeople: (email) => coreCall('findPeople', { email }),
  shareChannel: (spaceId, channelId) => coreCall('shareChannel', { spaceId, channelId }),
  revokeShare: (spaceId, channelId) => coreCall('revokeShare', { spaceId, channelId }),
  stopSharing: (spaceId, channelId, otherSpaceId) => coreCall('stopSharing', { spaceId, channelId, otherSpaceId }),
  previewShare: (code) => coreCall('previewShare', { code }),
  acceptShare: (code, spaceId) => coreCall('acceptShare', { code, spaceId }),
};
