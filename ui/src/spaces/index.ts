export { ChannelScreen, JoinSpaceScreen, ManageScreen, MembersScreen, ShareScreen, SpaceChannelsScreen, SpacesScreen } from './screens';
