// The chat list and the chat view as the shell places them.
export { ChatListPane, ChatView } from './placeholders';
