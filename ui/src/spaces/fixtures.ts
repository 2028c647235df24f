// Rows of the core's `spaces` slice for tests, everything allowed unless a
// test says otherwise.
import type { ChannelRights, ChannelRow, SpaceRights, SpaceRow } from '../core';

const channelRights: ChannelRights = {
  edit: true,
  add: true,
  post: true,
  changeSwitches: true,
  privateSwitchEnabled: true,
  everyoneSwitchEnabled: true,
  share: true,
  remove: true,
  removeEnabled: true,
  stopReceiving: false,
};

export const channelRow = (id: string, patch: Partial<ChannelRow> = {}, rights: Partial<ChannelRights> = {}): ChannelRow => ({
  id,
  title: id,
  avatarUrl: null,
  spaceId: 's1',
  spaceName: 'Hill Church',
  sharedWith: [],
  private: false,
  autoJoin: false,
  onlyAdminsPost: false,
  shareLink: null,
  role: 'member',
  unread: 0,
  mentioned: false,
  muted: false,
  sharingLine: '',
  ...patch,
  rights: { ...channelRights, ...rights },
});

const spaceRights: SpaceRights = {
  manage: true,
  browseChannels: true,
  createChannel: true,
  createSpecialChannels: true,
  deleteSpace: true,
  addGuestsToChannels: true,
};

export const spaceRow = (patch: Partial<SpaceRow> = {}, rights: Partial<SpaceRights> = {}): SpaceRow => ({
  id: 's1',
  name: 'Hill Church',
  about: '',
  avatarUrl: null,
  role: 'owner',
  roleLabel: 'Owner',
  memberCount: 3,
  inviteLink: null,
  apps: {},
  mutedUntil: null,
  mentionsOnly: false,
  unread: false,
  mentions: 0,
  announcement: 'Hill Church',
  channels: [],
  openChatId: null,
  ...patch,
  rights: { ...spaceRights, ...rights },
});
