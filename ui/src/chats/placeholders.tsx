// Stand-ins for the chat list and the chat view until their own screens land.
export function ChatListPane({ filter }: { filter: string | null }) {
  return (
    <div className="screen-placeholder">
      <h1>{filter === 'archived' ? 'Archived chats' : filter === 'favourites' ? 'Starred messages' : 'Chats'}</h1>
    </div>
  );
}

export function ChatView({ chatId }: { chatId: string; messageId?: string | null }) {
  return (
    <div className="screen-placeholder" data-chat={chatId}>
      <h1>Chat</h1>
    </div>
  );
}
