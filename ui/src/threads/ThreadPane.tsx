// A thread beside its chat (wide layout) or as a page of its own (narrow):
// the root, the replies (older ones load on scrolling up) and a composer
// whose messages go into the thread.
import './threads.css';
import { useCallback, useEffect, useMemo } from 'react';
import { useNavigate } from 'react-router';
import { host, uploadSpool } from '../bridge';
import { ChatView } from '../chats/ChatView';
import { chatActions, type CoreCall } from '../chats/actions';
import { peopleMatching } from '../chats/people';
import { searchEmoji } from '../composer/emoji';
import { coreCall, useSlice } from '../core';
import type { ThreadViewState } from '../core/surface.gen';
import { useSession } from '../shell/session';
import { threadConversation } from './thread-view';

const call = coreCall as unknown as CoreCall;
const noChannels = () => Promise.resolve([]);

export interface ThreadPaneProps {
  chatId: string;
  rootId: string;
  /** Where closing the thread leads; no close button without it. */
  closeTo?: string;
}

export function ThreadPane({ chatId, rootId, closeTo }: ThreadPaneProps) {
  const thread = useSlice('thread', rootId) as ThreadViewState | null | undefined;
  const me = useSession().user?.id ?? '';
  const navigate = useNavigate();
  const actions = useMemo(() => chatActions(call, chatId, rootId), [chatId, rootId]);
  const spool = useMemo(() => uploadSpool(host, me), [me]);
  const members = thread?.chat.members;
  const searchPeople = useCallback((query: string) => Promise.resolve(peopleMatching(members ?? [], me, query)), [members, me]);

  useEffect(() => {
    void coreCall('openThread', { chatId, rootId }).catch(() => undefined);
  }, [chatId, rootId]);

  return (
    <section className="thread-pane" aria-label="Thread">
      <header className="thread-pane-header">
        <h2>Thread</h2>
        {closeTo !== undefined && (
          <button type="button" className="thread-close" aria-label="Close thread" onClick={() => navigate(closeTo)}>
            ×
          </button>
        )}
      </header>
      {thread ? (
        <ChatView
          key={rootId}
          state={threadConversation(thread)}
          me={me}
          actions={actions}
          draft={null}
          spool={spool}
          threadRoot={rootId}
          inThread
          onOpenThread={() => undefined}
          onOpenLink={(href) => window.open(href, '_blank', 'noopener')}
          searchPeople={searchPeople}
          searchChannels={noChannels}
          searchEmoji={searchEmoji}
        />
      ) : (
        <div className="screen-waiting" aria-busy="true" />
      )}
    </section>
  );
}
