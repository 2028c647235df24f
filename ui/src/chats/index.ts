export { ChatListPane, type ChatListPaneProps } from './ChatListPane';
export { ChatView, type ChatViewProps } from './ChatView';
export { chatActions, type ChatActions, type CoreCall } from './actions';
export { ChatListScreen, ChatScreen } from './screens';
