// Which layout and panes the shell draws for a viewport: the wide frame from
// 900 px, the narrow one below, and the widths of the wide frame's panes.
import { useSyncExternalStore } from 'react';

export const WIDE_QUERY = '(min-width: 900px)';

export type Layout = 'wide' | 'narrow';

export interface FrameRequest {
  /** The viewport's width in CSS pixels. */
  viewport: number;
  /** The route has a list pane (chats, calls, contacts, a space's channels). */
  list: boolean;
  /** The route keeps its list even beside an aside or the assistant panel. */
  keepList: boolean;
  /** The route gives an aside (a thread or an info panel). */
  aside: boolean;
  assistantOpen: boolean;
}

export interface Frame {
  /** Widths in pixels of the panes shown; absent panes are null. The main pane takes the rest. */
  list: number | null;
  assistant: number | null;
  aside: number | null;
}

export const listWidth = (viewport: number) => (viewport <= 1100 ? 300 : 350);
export const assistantWidth = (viewport: number) => (viewport <= 1440 ? 360 : 420);
export const asideWidth = (viewport: number) => (viewport <= 1200 ? 300 : 340);

export function wideFrame(request: FrameRequest): Frame {
  const { viewport } = request;
  const crowded = request.assistantOpen || request.aside;
  const showList = request.list && (!crowded || request.keepList || viewport >= 1280);
  return {
    list: showList ? listWidth(viewport) : null,
    assistant: request.assistantOpen ? assistantWidth(viewport) : null,
    // The assistant panel takes the aside's place.
    aside: request.aside && !request.assistantOpen ? asideWidth(viewport) : null,
  };
}

function watchQuery(query: string) {
  return (listener: () => void) => {
    const list = window.matchMedia(query);
    list.addEventListener('change', listener);
    return () => list.removeEventListener('change', listener);
  };
}

const subscribeWide = watchQuery(WIDE_QUERY);

/** The current layout, re-evaluated whenever the viewport crosses 900 px. */
export function useLayout(): Layout {
  return useSyncExternalStore(subscribeWide, () => (window.matchMedia(WIDE_QUERY).matches ? 'wide' : 'narrow'));
}

function subscribeResize(listener: () => void) {
  window.addEventListener('resize', listener);
  return () => window.removeEventListener('resize', listener);
}

/** The viewport's size, for the pane widths and the rail's short form. */
export function useViewportWidth(): number {
  return useSyncExternalStore(subscribeResize, () => window.innerWidth);
}

export function useViewportHeight(): number {
  return useSyncExternalStore(subscribeResize, () => window.innerHeight);
}
