export { ThreadPane, type ThreadPaneProps } from './ThreadPane';
export { threadConversation } from './thread-view';
