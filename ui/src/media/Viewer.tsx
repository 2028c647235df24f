import './media.css';
import { useEffect, useRef, useState } from 'react';
import { coreCall } from '../core';
import type { DisplayMessage, PlayableMedia } from '../core/surface.gen';
import { readDescriptor } from './descriptor';
import { failureText } from './labels';
import { DownloadProgress, isLocal, SaveButton, type MediaContent } from './parts';
import { opensAhead, PHOTO_NOT_SHOWN, readableVersion, TEXT_LIMIT, TOO_LONG, UPDATE_TO_OPEN } from './rules';
import { release } from './use-playable';
import { FileStage } from './file-stage';
import type { ViewerKind } from './viewer-kind';
import { indexOfShown, rowViewerKind, shelfOf, shownRow, type ShownRow } from './viewer-items';

type Opened = { media: PlayableMedia } | { error: string };

export { viewerItems } from './viewer-items';

const contentOf = (message: DisplayMessage) => {
  const content = message.content as MediaContent;
  return { ...content, media: readDescriptor(content.media) };
};

/**
 * Addresses the viewer holds: the item shown and the neighbours opened ahead.
 * Whatever leaves that set is released.
 */
function useOpenedSet(chatId: string, wanted: readonly string[]) {
  const held = useRef(new Map<string, Promise<PlayableMedia | null>>());
  const [opened, setOpened] = useState<ReadonlyMap<string, Opened>>(new Map());
  const key = wanted.join('\u0000');
  useEffect(() => {
    const keep = new Set(wanted);
    const dropped = [...held.current.keys()].filter((id) => !keep.has(id));
    for (const id of dropped) {
      void held.current.get(id)!.then((media) => media && release(media));
      held.current.delete(id);
    }
    if (dropped.length) {
      setOpened((map) => {
        const next = new Map(map);
        dropped.forEach((id) => next.delete(id));
        return next;
      });
    }
    for (const id of wanted) {
      if (held.current.has(id)) continue;
      const pending = coreCall('openMedia', { chatId, messageId: id }).then(
        (media) => {
          // Released meanwhile: let go at once.
          if (held.current.get(id) !== pending) release(media);
          else setOpened((map) => new Map(map).set(id, { media }));
          return media;
        },
        (failure) => {
          if (held.current.get(id) === pending) setOpened((map) => new Map(map).set(id, { error: failureText(failure) }));
          return null;
        },
      );
      held.current.set(id, pending);
    }
    // `wanted` is read through its key.
  }, [chatId, key]);
  useEffect(
    () => () => {
      for (const pending of held.current.values()) void pending.then((media) => media && release(media));
      held.current.clear();
    },
    [],
  );
  return opened;
}

const FOCUSABLE = 'button:not([disabled]), video[controls], audio[controls], [tabindex]:not([tabindex="-1"])';

/** Tab and Shift+Tab go round the viewer's controls rather than to the page behind it. */
function keepFocusInside(root: HTMLElement | null, event: KeyboardEvent) {
  if (!root) return;
  const stops = [...root.querySelectorAll<HTMLElement>(FOCUSABLE)];
  if (stops.length === 0) return;
  const at = stops.indexOf(document.activeElement as HTMLElement);
  const next = event.shiftKey ? (at <= 0 ? stops.length - 1 : at - 1) : at === stops.length - 1 ? 0 : at + 1;
  event.preventDefault();
  stops[next].focus();
}

export interface ViewerProps {
  chatId: string;
  items: readonly DisplayMessage[];
  startId: string;
  onClose: () => void;
}

/**
 * A chat's photos and videos, or its files, one at a time, with the previous
 * and next ones a key away.
 */
export function Viewer({ chatId, items, startId, onClose }: ViewerProps) {
  const [showing, setShowing] = useState<ShownRow>(() => ({ id: startId, clientId: items.find((m) => m.id === startId)?.clientId ?? null }));
  const current = items[indexOfShown(items, showing)] as DisplayMessage | undefined;
  const shelf = current ? shelfOf(items, current) : [];
  const index = current ? shelf.indexOf(current) : 0;
  const dialog = useRef<HTMLDivElement>(null);
  const [broken, setBroken] = useState<string | null>(null);

  const readable = (m: DisplayMessage) => readableVersion(contentOf(m).media.version);
  // A text file too long to show is not even opened.
  const tooLong = (m: DisplayMessage) => rowViewerKind(m) === 'text' && contentOf(m).media.size > TEXT_LIMIT;
  const wanted: string[] = [];
  if (current && readable(current) && !tooLong(current)) wanted.push(current.id);
  for (const near of [shelf[index - 1], shelf[index + 1]]) {
    if (near && opensAhead(contentOf(near).kind, contentOf(near).media, isLocal(near))) wanted.push(near.id);
  }
  const opened = useOpenedSet(chatId, wanted);

  const step = (delta: number) => {
    const next = shelf[index + delta];
    if (next) setShowing(shownRow(next));
  };
  const stepRef = useRef(step);
  stepRef.current = step;
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useEffect(() => {
    const previousFocus = document.activeElement as HTMLElement | null;
    dialog.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      // The player's own controls move in the video with the arrows.
      const inPlayer = event.target instanceof HTMLMediaElement;
      if (event.key === 'Tab') return keepFocusInside(dialog.current, event);
      if (event.key === 'Escape') closeRef.current();
      else if (inPlayer) return;
      else if (event.key === 'ArrowLeft') stepRef.current(-1);
      else if (event.key === 'ArrowRight') stepRef.current(1);
      else return;
      event.preventDefault();
      event.stopPropagation();
    };
    // Before the page's own keys, which would otherwise act behind the viewer.
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      previousFocus?.focus?.();
    };
  }, []);

  if (!current) return null;
  const { kind, media } = contentOf(current);
  const view: ViewerKind = rowViewerKind(current) ?? (kind === 'video' ? 'video' : 'photo');
  // The caption as the core renders it in one line.
  const caption = current.plain || null;
  const shown = opened.get(current.id);
  let stage;
  if (!readable(current)) stage = <p className="viewer-note">{UPDATE_TO_OPEN}</p>;
  else if (tooLong(current)) stage = <p className="viewer-note">{TOO_LONG}</p>;
  else if (shown && 'error' in shown) stage = <p className="viewer-note" role="alert">{shown.error}</p>;
  else if (!shown) stage = <DownloadProgress messageId={current.id} label={view === 'photo' ? undefined : 'Downloading'} />;
  else if (view === 'video') stage = <video key={current.id} className="viewer-video" src={shown.media.url} controls autoPlay aria-label="Video" />;
  else if (broken === current.id) stage = <p className="viewer-note">{PHOTO_NOT_SHOWN}</p>;
  else if (view !== 'photo') stage = <FileStage key={current.id} kind={view} url={shown.media.url} />;
  else stage = <img key={current.id} className="viewer-photo" src={shown.media.url} alt={caption ?? 'Photo'} onError={() => setBroken(current.id)} />;

  return (
    <div ref={dialog} className="viewer" role="dialog" aria-modal="true" aria-label={kind === 'file' ? 'Files' : 'Photos and videos'} tabIndex={-1}>
      <div className="viewer-bar">
        <span className="viewer-count">
          {index + 1} of {shelf.length}
        </span>
        {readable(current) && !isLocal(current) && <SaveButton message={current} kind={kind} />}
        <button type="button" className="viewer-close" aria-label="Close" onClick={onClose}>
          ×
        </button>
      </div>
      <button type="button" className="viewer-step viewer-previous" aria-label="Previous" disabled={index === 0} onClick={() => step(-1)}>
        ‹
      </button>
      <div className="viewer-stage">{stage}</div>
      <button type="button" className="viewer-step viewer-next" aria-label="Next" disabled={index === shelf.length - 1} onClick={() => step(1)}>
        ›
      </button>
      {caption && <p className="viewer-caption">{caption}</p>}
      {media.name && <p className="viewer-name">{media.name}</p>}
    </div>
  );
}
