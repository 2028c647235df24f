import './messages.css';
import { useVirtualizer } from '@tanstack/react-virtual';
import { useLayoutEffect, useMemo, useRef, useState } from 'react';
import { Bubble, type BubbleActions } from './Bubble';
import { buildMessageList, type ListInput, type ListItem } from './build_list';
import { EncryptionSheet } from './EncryptionSheet';
import { ImportedRun } from './ImportedRun';

export interface MessageListProps extends BubbleActions {
  input: ListInput;
  onLoadOlder: () => void;
  onOpenThread: (rootId: string) => void;
  onCheckSafetyNumbers?: () => void;
}

const ESTIMATE = 64;
const NEAR_EDGE = 48;

function Row({ item, props, openSheet }: { item: ListItem; props: MessageListProps; openSheet: () => void }) {
  switch (item.type) {
    case 'encryption':
      return (
        <button type="button" className="list-notice" onClick={openSheet}>
          {item.text}
        </button>
      );
    case 'disappearing':
      return <p className="list-notice">{item.text}</p>;
    case 'day':
      return (
        <p className="day-separator" role="separator">
          {item.text}
        </p>
      );
    case 'note':
      return <p className="system-note">{item.text}</p>;
    case 'imported':
      return <ImportedRun batches={item.batches} me={props.input.me} members={props.input.chat.members} now={props.input.now} />;
    case 'thread':
      return (
        <button type="button" className="thread-summary" onClick={() => props.onOpenThread(item.rootId)}>
          <span>{item.count}</span> <span>{item.last}</span>
        </button>
      );
    case 'typing':
      return (
        <p className="typing-line" aria-live="polite">
          {item.text}
          <span className="typing-dots" aria-hidden="true" />
        </p>
      );
    case 'bubble':
      return (
        <div className={`run-row spacing-${item.spacing}`}>
          {item.author && (
            <div className="run-author">
              {item.author.avatarUrl ? <img className="avatar" src={item.author.avatarUrl} alt="" /> : <span className="avatar" aria-hidden="true" />}
              <span className="author-name">{item.author.name}</span>
            </div>
          )}
          <Bubble bubble={item.bubble} me={props.input.me} {...props} />
        </div>
      );
  }
}

/**
 * The conversation, windowed: only the rows near the viewport are mounted, so
 * long histories stay cheap. It opens at the newest message, follows new ones
 * while the reader is at the bottom, asks for older pages at the top and keeps
 * the reading position when they arrive.
 */
export function MessageList(props: MessageListProps) {
  const items = useMemo(() => buildMessageList(props.input), [props.input]);
  const scroller = useRef<HTMLDivElement>(null);
  const [sheetOpen, setSheetOpen] = useState(false);
  const atBottom = useRef(true);
  const anchor = useRef<{ key: string; offset: number } | null>(null);

  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => ESTIMATE,
    getItemKey: (index) => items[index].key,
    overscan: 8,
  });

  // After a change, put the first visible row back where it was, or stay at the bottom.
  useLayoutEffect(() => {
    if (items.length === 0) return;
    if (atBottom.current) {
      virtualizer.scrollToIndex(items.length - 1, { align: 'end' });
      return;
    }
    const kept = anchor.current;
    const index = kept ? items.findIndex((i) => i.key === kept.key) : -1;
    const start = index >= 0 ? virtualizer.getOffsetForIndex(index, 'start')?.[0] : undefined;
    if (kept && start !== undefined) virtualizer.scrollToOffset(start - kept.offset);
  }, [items, virtualizer]);

  const onScroll = () => {
    const el = scroller.current;
    if (!el) return;
    atBottom.current = el.scrollHeight - el.scrollTop - el.clientHeight < NEAR_EDGE;
    const first = virtualizer.getVirtualItems().find((v) => v.end > el.scrollTop);
    anchor.current = first ? { key: String(first.key), offset: first.start - el.scrollTop } : null;
    if (el.scrollTop < NEAR_EDGE && props.input.hasOlder) props.onLoadOlder();
  };

  return (
    <>
      <div ref={scroller} className="message-list" role="log" aria-label="Messages" onScroll={onScroll}>
        <div style={{ height: virtualizer.getTotalSize(), position: 'relative' }}>
          {virtualizer.getVirtualItems().map((row) => (
            <div
              key={row.key}
              data-index={row.index}
              ref={virtualizer.measureElement}
              style={{ position: 'absolute', top: 0, left: 0, width: '100%', transform: `translateY(${row.start}px)` }}
            >
              <Row item={items[row.index]} props={props} openSheet={() => setSheetOpen(true)} />
            </div>
          ))}
        </div>
      </div>
      {sheetOpen && <EncryptionSheet onClose={() => setSheetOpen(false)} onCheckSafetyNumbers={props.onCheckSafetyNumbers} />}
    </>
  );
}
