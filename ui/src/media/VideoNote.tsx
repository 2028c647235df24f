import './video-note.css';
import { useEffect, useId, useRef, useState, useSyncExternalStore, type RefObject } from 'react';
import type { DisplayMessage, MediaDescriptor } from '../core/surface.gen';
import { clockTime } from './labels';
import { isLocal } from './parts';
import { usePlayable } from './use-playable';
import { nextNoteState, NOTE_FAILED, noteLabel, OPENING_NOTE, PREVIEW_VISIBLE, previewsByItself, type NoteEvent, type NoteState } from './video-note-rules';

// The one note playing with sound on the page, if any: while one has the
// sound, the others do not preview, and a second one taking it stops the first.
let soundOwner: string | null = null;
const soundListeners = new Set<() => void>();
function setSoundOwner(owner: string | null) {
  if (soundOwner === owner) return;
  soundOwner = owner;
  soundListeners.forEach((listener) => listener());
}
const subscribeSound = (listener: () => void) => {
  soundListeners.add(listener);
  return () => soundListeners.delete(listener);
};

const subscribeVisibility = (listener: () => void) => {
  document.addEventListener('visibilitychange', listener);
  return () => document.removeEventListener('visibilitychange', listener);
};
const pageHidden = () => document.visibilityState === 'hidden';

// Notes this page has opened: they preview whatever their size, since the
// core has their bytes at hand.
const openedNotes = new Set<string>();

/** How much of the element is in view, 0 to 1; 0 where nothing can tell. */
function useVisibleShare(ref: RefObject<Element | null>): number {
  const [share, setShare] = useState(0);
  useEffect(() => {
    const element = ref.current;
    if (!element || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver((seen) => setShare(seen[seen.length - 1].intersectionRatio), { threshold: [0, PREVIEW_VISIBLE, 1] });
    observer.observe(element);
    return () => observer.disconnect();
  }, [ref]);
  return share;
}

/** A round video message: idle, previewing muted and looping, or playing with sound. */
export function VideoNote({ message, media }: { message: DisplayMessage; media: MediaDescriptor }) {
  const me = useId();
  const box = useRef<HTMLButtonElement>(null);
  const video = useRef<HTMLVideoElement>(null);
  const visible = useVisibleShare(box);
  const owner = useSyncExternalStore(subscribeSound, () => soundOwner);
  const hidden = useSyncExternalStore(subscribeVisibility, pageHidden);
  const noteKey = `${message.chatId}\u0000${message.id}`;
  const [state, setState] = useState<NoteState>('idle');
  const [opened, setOpened] = useState(false);
  const [broken, setBroken] = useState(false);

  // Once opened, the address is kept while the tile lives: going back to
  // preview or idle does not open it again.
  if (state !== 'idle' && !opened) setOpened(true);
  const playable = usePlayable(message.chatId, message.id, opened);
  const url = playable.media?.url;
  const failed = broken || playable.error !== null;

  const busy = hidden || (owner !== null && owner !== me);
  const canPreview = !failed && previewsByItself({ media, visible, busy, local: isLocal(message), loaded: openedNotes.has(noteKey) });
  const step = (event: NoteEvent) => setState((now) => nextNoteState(now, event, canPreview));

  useEffect(() => {
    if (url) openedNotes.add(noteKey);
  }, [url, noteKey]);

  const inView = visible > 0;
  useEffect(() => step(inView ? 'check' : 'hidden'), [canPreview, inView]);

  useEffect(() => {
    if (state === 'sound') setSoundOwner(me);
    else if (soundOwner === me) setSoundOwner(null);
  }, [state, me]);
  // Another note took the sound.
  useEffect(() => {
    if (owner !== null && owner !== me) setState((now) => (now === 'sound' ? 'idle' : now));
  }, [owner, me]);
  useEffect(() => () => (soundOwner === me ? setSoundOwner(null) : undefined), [me]);

  useEffect(() => {
    if (failed) setState('idle');
  }, [failed]);

  useEffect(() => {
    const element = video.current;
    if (!url || !element) return;
    if (state === 'idle') return element.pause();
    element.muted = state === 'preview';
    element.loop = state === 'preview';
    if (state === 'sound') element.currentTime = 0;
    element.play().catch(() => setState('idle'));
  }, [state, url]);

  const poster = media.thumbnail ?? media.placeholder;
  const duration = media.duration ? clockTime(media.duration) : null;
  return (
    <button
      ref={box}
      type="button"
      className={`tile-note note-${state}`}
      aria-label={noteLabel(state, duration)}
      onClick={() => step('tap')}
    >
      {poster && <img className="note-poster" src={poster} alt="" />}
      {url && !failed && (
        <video ref={video} className="note-video" src={url} muted playsInline preload="auto" onEnded={() => step('ended')} onError={() => setBroken(true)} />
      )}
      {state === 'sound' && !url && !failed && (
        <span className="note-status" role="status">
          {OPENING_NOTE}
        </span>
      )}
      {failed && (
        <span className="note-status media-error" role="alert">
          {NOTE_FAILED}
        </span>
      )}
      {state !== 'sound' && (
        <span className="note-badge" aria-hidden="true">
          {state === 'preview' ? '🔇' : '▶'}
          {duration ? ` ${duration}` : ''}
        </span>
      )}
    </button>
  );
}
