// The aside of a wide channel or chat view lives in the query: `thread` or
// `panel`, never both.
import { useLocation, useNavigate } from 'react-router';

export type AsideChoice = { thread: string } | { panel: string } | null;

/** The query with `choice` set in place of any other aside, keeping the rest. */
export function withAside(search: string, choice: AsideChoice): string {
  const query = new URLSearchParams(search);
  query.delete('thread');
  query.delete('panel');
  if (choice && 'thread' in choice) query.set('thread', choice.thread);
  if (choice && 'panel' in choice) query.set('panel', choice.panel);
  const text = query.toString();
  return text ? `?${text}` : '';
}

/** The query of an info page's wide form: `panel=info`, keeping `add=1`. */
export function infoPanelQuery(search: string): string {
  return new URLSearchParams(search).get('add') === '1' ? '?panel=info&add=1' : '?panel=info';
}

/** Sets the aside of the current view in place: no new history entry. */
export function useAsideChoice() {
  const navigate = useNavigate();
  const { pathname, search } = useLocation();
  return (choice: AsideChoice) => navigate({ pathname, search: withAside(search, choice) }, { replace: true });
}
