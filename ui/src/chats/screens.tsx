// The chat list and the chat view as routes place them: each reads its slice
// of the core's state and binds the core's operations.
import '../people/people.css';
import { useCallback, useEffect, useMemo, useState } from 'react';
import { useNavigate } from 'react-router';
import { host, uploadSpool } from '../bridge';
import { searchEmoji } from '../composer/emoji';
import { coreCall, useSlice } from '../core';
import type { ChatViewState, ComposerValue } from '../core/surface.gen';
import { useSession } from '../shell/session';
import { ChatListPane } from './ChatListPane';
import { ChatView } from './ChatView';
import { chatActions, type CoreCall } from './actions';
import { peopleMatching } from './people';
import { NewChat } from '../people/NewChat';
import { AppLink } from '../shell/links';

const call = coreCall as unknown as CoreCall;
// Channels are offered from the user's spaces, which the core does not hold
// yet; until it does there are none to offer.
const noChannels = () => Promise.resolve([]);

export function ChatListScreen({ selectedId = null }: { filter?: string | null; selectedId?: string | null }) {
  const rows = useSlice('chatList');
  const navigate = useNavigate();
  const [starting, setStarting] = useState(false);
  const open = (id: string) => navigate(`/chats/${encodeURIComponent(id)}`);
  if (!rows) return <div className="screen-waiting" aria-busy="true" />;
  return (
    <div className="chat-list-screen">
      {starting ? (
        <NewChat
          call={call}
          onStarted={(id) => {
            setStarting(false);
            open(id);
          }}
          onCancel={() => setStarting(false)}
        />
      ) : (
        <button type="button" className="new-chat-button" onClick={() => setStarting(true)}>
          New chat
        </button>
      )}
      <ChatListPane rows={rows} selectedId={selectedId} onOpen={open} />
    </div>
  );
}

export function ChatScreen({ chatId }: { chatId: string; messageId?: string | null }) {
  const state = useSlice('view', chatId);
  const me = useSession().user?.id ?? '';
  const navigate = useNavigate();
  const actions = useMemo(() => chatActions(call, chatId), [chatId]);
  const spool = useMemo(() => uploadSpool(host, me), [me]);
  const [draft, setDraft] = useState<ComposerValue | null | undefined>(undefined);
  const members = state?.chat.members;
  const searchPeople = useCallback((query: string) => Promise.resolve(peopleMatching(members ?? [], me, query)), [members, me]);

  useEffect(() => {
    let live = true;
    setDraft(undefined);
    void coreCall('openChat', { chatId });
    coreCall('getDraft', { chatId }).then((value) => live && setDraft(value), () => live && setDraft(null));
    return () => {
      live = false;
      void coreCall('closeChat', { chatId });
    };
  }, [chatId]);

  if (!state || draft === undefined) return <div className="screen-waiting" aria-busy="true" />;
  return (
    <div className="chat-screen">
      <header className="chat-header">
        <AppLink to={`/chats/${encodeURIComponent(chatId)}/info`}>Chat info</AppLink>
      </header>
    <ChatView
      key={chatId}
      // The schema carries message content as opaque JSON; the list reads it
      // with the content model's types.
      state={state as unknown as ChatViewState}
      me={me}
      actions={actions}
      draft={draft}
      spool={spool}
      onOpenThread={(rootId) => navigate(`/chats/${encodeURIComponent(chatId)}/thread/${encodeURIComponent(rootId)}`)}
      onOpenLink={(href) => window.open(href, '_blank', 'noopener')}
      searchPeople={searchPeople}
      searchChannels={noChannels}
      searchEmoji={searchEmoji}
    />
    </div>
  );
}
