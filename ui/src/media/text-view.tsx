// A received text file as plain text: decoded as UTF-8 and handed to the page
// as text, so nothing in it is ever read as markup.
import { useMemo } from 'react';
import { NotShownNote, OpeningNote } from './parts';
import { TEXT_LIMIT, TOO_LONG } from './rules';
import { useOpenedBytes } from './use-opened-bytes';

export function TextView({ url }: { url: string }) {
  const read = useOpenedBytes(url, TEXT_LIMIT);
  const text = useMemo(() => (read.state === 'read' ? new TextDecoder('utf-8').decode(read.bytes) : null), [read]);
  if (read.state === 'too-large') return <p className="viewer-note">{TOO_LONG}</p>;
  if (read.state === 'failed') return <NotShownNote />;
  if (text === null) return <OpeningNote />;
  return (
    <pre className="viewer-text" tabIndex={0} aria-label="Text">
      {text}
    </pre>
  );
}
