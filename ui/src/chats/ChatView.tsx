import { lazy, Suspense, useEffect, useMemo, useRef, useState, type DragEvent } from 'react';
import type { SpoolStore } from '../bridge';
import type { ChannelSuggestion, EmojiSuggestion, PersonSuggestion } from '../composer/Composer';
import { AttachButton, Tray, useTray } from '../media/Tray';
import { createTrayStore } from '../media/tray-store';
import { Viewer, viewerItems } from '../media/Viewer';
import { VoiceRecord } from '../media/VoiceRecorder';
import { MessageList } from '../messages/MessageList';
import type { ChatViewState, ComposerValue, DisplayMessage } from '../core/surface.gen';
import type { ChatActions } from './actions';

// The editor is the heaviest part of the screen; it loads on first use.
const Composer = lazy(() => import('../composer/Composer'));

export interface ChatViewProps {
  state: ChatViewState;
  me: string;
  actions: ChatActions;
  draft: ComposerValue | null;
  /** Where the files the user attaches are written before the core takes them. */
  spool: SpoolStore;
  threadRoot?: string | null;
  /** The user marked this chat unread (it is then not marked read until a newer message comes). */
  markedUnread?: boolean;
  mode?: 'desktop' | 'phone';
  highlightedId?: string | null;
  inThread?: boolean;
  offersThreads?: boolean;
  onOpenThread: (rootId: string) => void;
  onOpenQuote?: (messageId: string) => void;
  onOpenLink: (href: string) => void;
  onCheckSafetyNumbers?: () => void;
  searchPeople: (query: string) => Promise<PersonSuggestion[]>;
  searchChannels: (query: string) => Promise<ChannelSuggestion[]>;
  searchEmoji: (query: string) => Promise<EmojiSuggestion[]>;
}

const pageActive = () => document.visibilityState === 'visible' && document.hasFocus();
const carriesFiles = (event: DragEvent) => Array.from(event.dataTransfer?.types ?? []).includes('Files');

/** One conversation: its message list and the composer under it. */
// Shown instead of the composer where only admins post.
export const ONLY_ADMINS_POST = 'Only admins post in this channel. You can react and reply in threads.';

export function ChatView(props: ChatViewProps) {
  const { state, me, actions } = props;
  const lastId = state.messages.length ? state.messages[state.messages.length - 1].id : null;

  // Read while the page is seen: on open, on each newer message, on focus and
  // on becoming visible; but not again after the user marked the chat unread,
  // until a newer message arrives.
  const actionsRef = useRef(actions);
  actionsRef.current = actions;
  const unreadAt = useRef<string | null>(null);
  if (props.markedUnread && unreadAt.current === null) unreadAt.current = lastId ?? '';
  if (!props.markedUnread) unreadAt.current = null;
  useEffect(() => {
    const mark = () => {
      if (!pageActive() || (unreadAt.current !== null && unreadAt.current === (lastId ?? ''))) return;
      actionsRef.current.markRead().catch(() => undefined);
    };
    mark();
    window.addEventListener('focus', mark);
    document.addEventListener('visibilitychange', mark);
    return () => {
      window.removeEventListener('focus', mark);
      document.removeEventListener('visibilitychange', mark);
    };
  }, [state.chat.id, lastId]);

  const loading = useRef(false);
  const loadOlder = () => {
    if (loading.current) return;
    loading.current = true;
    actions.loadOlder().finally(() => (loading.current = false)).catch(() => undefined);
  };

  const input = useMemo(
    () => ({
      chat: state.chat,
      messages: state.messages,
      me,
      hasOlder: state.hasOlder,
      typing: state.typing,
      stars: state.stars,
      highlightedId: props.highlightedId ?? null,
      offersThreads: props.offersThreads ?? !props.inThread,
      inThread: props.inThread ?? false,
      canOpenQuote: !!props.onOpenQuote,
      now: new Date(),
    }),
    [state, me, props.highlightedId, props.offersThreads, props.inThread, props.onOpenQuote],
  );

  const threadRoot = props.threadRoot ?? null;
  const tray = useMemo(() => createTrayStore(props.spool, state.chat.id, threadRoot), [props.spool, state.chat.id, threadRoot]);
  useEffect(() => () => tray.dispose(), [tray]);
  const attached = useTray(tray).entries.length > 0;
  // Whether the composer holds text, as it last said for this chat; until it
  // speaks, whether the chat's draft has any.
  const [typed, setTyped] = useState<{ chatId: string; text: boolean } | null>(null);
  const hasText = typed?.chatId === state.chat.id ? typed.text : !!props.draft?.body.trim();
  const [dragging, setDragging] = useState(false);
  const [viewing, setViewing] = useState<string | null>(null);

  const draftMentions = (props.draft?.mentions ?? []).flatMap((id) => {
    const member = state.chat.members.find((m) => m.id === id);
    return member ? [{ id, name: member.name }] : [];
  });

  return (
    <section
      className={`chat-view${dragging ? ' dropping' : ''}`}
      aria-label={state.chat.title}
      onDragOver={(event) => {
        if (!carriesFiles(event)) return;
        event.preventDefault();
        event.dataTransfer.dropEffect = 'copy';
        setDragging(true);
      }}
      onDragLeave={(event) => {
        if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setDragging(false);
      }}
      onDrop={(event) => {
        setDragging(false);
        // The composer takes files dropped on it itself.
        if (event.nativeEvent.defaultPrevented) return;
        const files = Array.from(event.dataTransfer?.files ?? []);
        if (!files.length) return;
        event.preventDefault();
        tray.add(files);
      }}
    >
      <MessageList
        input={input}
        onLoadOlder={loadOlder}
        onOpenThread={props.onOpenThread}
        onOpenQuote={props.onOpenQuote ?? (() => undefined)}
        onOpenLink={props.onOpenLink}
        onCheckSafetyNumbers={props.onCheckSafetyNumbers}
        onReact={(messageId, key, remove) => void actions.react(messageId, key, remove).catch(() => undefined)}
        onRetry={(message: DisplayMessage) => message.clientId && void actions.retry(message.clientId).catch(() => undefined)}
        onOpenMedia={setViewing}
      />
      {state.chat.canPost === false ? (
        <p className="compose-closed" role="note">
          {ONLY_ADMINS_POST}
        </p>
      ) : (
        <>
        <Tray store={tray} />
        <div className="compose-row">
          <AttachButton onFiles={tray.add} />
          <Suspense fallback={<div className="composer composer-loading" />}>
            <Composer
              key={state.chat.id}
              mode={props.mode ?? 'desktop'}
              label={`Message ${state.chat.title}`}
              initialBody={props.draft?.body}
              initialFormat={props.draft?.format}
              initialMentions={draftMentions}
              measure={actions.measure}
              parse={actions.parse}
              onChange={(value) => {
                setTyped({ chatId: state.chat.id, text: !!value.body.trim() });
                void actions.setDraft(value.body.trim() ? value : null).catch(() => undefined);
              }}
              onSend={(value) => actions.send(value).then((outcome) => outcome !== 'refused')}
              onPasteFiles={tray.add}
              searchPeople={props.searchPeople}
              searchChannels={props.searchChannels}
              searchEmoji={props.searchEmoji}
            />
          </Suspense>
          <VoiceRecord
            key={`${state.chat.id}\u0000${threadRoot ?? ''}`}
            spool={props.spool}
            target={{ chatId: state.chat.id, threadRoot }}
            offered={!hasText && !attached}
          />
        </div>
        </>
      )}
      {viewing && <Viewer chatId={state.chat.id} items={viewerItems(state.messages)} startId={viewing} onClose={() => setViewing(null)} />}
    </section>
  );
}
