// One route's panes in the wide frame (rail, list, main, assistant panel,
// aside) or its narrow rendering (one screen, with the tab bar on top pages).
import { Suspense, type ReactNode } from 'react';
import { useLocation } from 'react-router';
import { useAssistantPanel } from './assistant-panel';
import { useLayout, useViewportHeight, useViewportWidth, wideFrame } from './layout';
import { NavRail, TabBar } from './nav-rail';
import { showsTabBar } from './navigation';
import { AssistantScreen } from './placeholders';

export interface PageProps {
  list?: ReactNode;
  /** The list stays beside an aside or the assistant panel. */
  keepList?: boolean;
  main: ReactNode;
  aside?: ReactNode;
  /** The narrow layout's screen; the main pane when not given. */
  narrow?: ReactNode;
}

const Loading = () => <div className="pane-loading" aria-busy="true" />;

function Pane({ className, width, label, children }: { className: string; width?: number; label: string; children: ReactNode }) {
  return (
    <section className={className} style={width === undefined ? undefined : { width }} aria-label={label}>
      <Suspense fallback={<Loading />}>{children}</Suspense>
    </section>
  );
}

export function Page({ list, keepList = false, main, aside, narrow }: PageProps) {
  const layout = useLayout();
  const viewport = useViewportWidth();
  const height = useViewportHeight();
  const assistant = useAssistantPanel();
  const { pathname } = useLocation();

  if (layout === 'narrow') {
    return (
      <div className="frame narrow" data-layout="narrow">
        <Pane className="pane main" label="Main">
          {narrow ?? main}
        </Pane>
        {showsTabBar(pathname) && <TabBar />}
      </div>
    );
  }

  const frame = wideFrame({
    viewport,
    list: list !== undefined,
    keepList,
    aside: aside !== undefined && aside !== null,
    assistantOpen: assistant.open,
  });
  return (
    <div className="frame wide" data-layout="wide">
      <NavRail short={height <= 820} assistantOpen={assistant.open} toggleAssistant={assistant.toggle} />
      {frame.list !== null && (
        <Pane className="pane list" width={frame.list} label="List">
          {list}
        </Pane>
      )}
      <Pane className="pane main" label="Main">
        {main}
      </Pane>
      {frame.assistant !== null && (
        <Pane className="pane assistant" width={frame.assistant} label="Ostrune panel">
          <AssistantScreen view={assistant.view} />
        </Pane>
      )}
      {frame.aside !== null && (
        <Pane className="pane aside" width={frame.aside} label="Aside">
          {aside}
        </Pane>
      )}
    </div>
  );
}
