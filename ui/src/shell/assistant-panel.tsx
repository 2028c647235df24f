// Whether the assistant panel is open beside the wide frame, what it shows,
// and the last place shown outside the assistant's own addresses.
import { createContext, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useLocation } from 'react-router';

export interface AssistantView {
  /** The list of past conversations rather than one conversation. */
  conversations: boolean;
  /** The conversation to open (`c`), or a new one (`new=1`). */
  conversation: string | null;
  fresh: boolean;
}

interface AssistantPanelState {
  open: boolean;
  view: AssistantView;
  show(view: AssistantView): void;
  toggle(): void;
  lastPlace(): string;
}

const CLOSED_VIEW: AssistantView = { conversations: false, conversation: null, fresh: false };

const AssistantPanelContext = createContext<AssistantPanelState | null>(null);

export function useAssistantPanel(): AssistantPanelState {
  const state = useContext(AssistantPanelContext);
  if (!state) throw new Error('useAssistantPanel must be used inside AssistantPanelProvider');
  return state;
}

export function AssistantPanelProvider({ children }: { children: ReactNode }) {
  const [open, setOpen] = useState(false);
  const [view, setView] = useState(CLOSED_VIEW);
  const location = useLocation();
  const last = useRef('/chats');
  useEffect(() => {
    if (!location.pathname.startsWith('/ostrune')) last.current = location.pathname + location.search;
  }, [location]);

  const state = useMemo<AssistantPanelState>(
    () => ({
      open,
      view,
      show(next) {
        setView(next);
        setOpen(true);
      },
      toggle: () => setOpen((was) => !was),
      lastPlace: () => last.current,
    }),
    [open, view],
  );
  return <AssistantPanelContext.Provider value={state}>{children}</AssistantPanelContext.Provider>;
}
