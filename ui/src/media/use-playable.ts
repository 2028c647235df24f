// Opening received media through the core: the page gets an address to load
// and never the file or its key; every address is released when its view
// goes away or asks for another one.
import { useEffect, useRef, useState, type RefObject } from 'react';
import { coreCall } from '../core';
import type { PlayableMedia } from '../core/surface.gen';
import { failureText } from './labels';
import { LOAD_MARGIN_PX } from './rules';

export const release = (media: PlayableMedia) => void coreCall('releaseMedia', { handle: media.handle }).catch(() => undefined);

export interface Playable {
  media: PlayableMedia | null;
  error: string | null;
}

/** The playable address of one message while `wanted`; null until the core answers. */
export function usePlayable(chatId: string, messageId: string, wanted: boolean): Playable {
  const [state, setState] = useState<Playable & { for: string | null }>({ media: null, error: null, for: null });
  const key = wanted ? `${chatId}\u0000${messageId}` : null;
  useEffect(() => {
    if (!key) return;
    let live = true;
    let held: PlayableMedia | null = null;
    coreCall('openMedia', { chatId, messageId }).then(
      (media) => {
        if (!live) return release(media);
        held = media;
        setState({ media, error: null, for: key });
      },
      (failure) => live && setState({ media: null, error: failureText(failure), for: key }),
    );
    return () => {
      live = false;
      if (held) release(held);
    };
  }, [key, chatId, messageId]);
  return state.for === key && key ? state : { media: null, error: null };
}

/**
 * True once the element has come within the load margin of the visible area
 * (always, where nothing can tell). It stays true, since the list unmounts
 * rows far away anyway; unless `stays` is false, for views that let go of
 * what they drew once it is far away again.
 */
export function useNearView(ref: RefObject<Element | null>, stays = true): boolean {
  const [near, setNear] = useState(typeof IntersectionObserver === 'undefined');
  useEffect(() => {
    const element = ref.current;
    if (!element || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver(
      (seen) => {
        const now = seen[seen.length - 1].isIntersecting;
        if (stays && !now) return;
        setNear(now);
        if (stays) observer.disconnect();
      },
      { rootMargin: `${LOAD_MARGIN_PX}px` },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, [ref, stays]);
  return near;
}

/** The element's width in CSS pixels, following its changes. */
export function useWidth(ref: RefObject<HTMLElement | null>): number {
  const [width, setWidth] = useState(0);
  const seen = useRef(0);
  useEffect(() => {
    const element = ref.current;
    if (!element) return;
    const take = (value: number) => {
      if (value === seen.current) return;
      seen.current = value;
      setWidth(value);
    };
    take(element.clientWidth);
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(([entry]) => take(entry.contentRect.width));
    observer.observe(element);
    return () => observer.disconnect();
  }, [ref]);
  return width;
}
