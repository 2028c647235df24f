export { NewChat, type NewChatProps } from './NewChat';
export { startCall, withPeople } from './new-chat';
export { JoinInvite, JoinInviteScreen, type JoinInviteProps } from './JoinInvite';
