export { NewChat, type NewChatProps } from './NewChat';
export { startCall, withPeople } from './new-chat';
