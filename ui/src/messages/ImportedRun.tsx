import { useMemo, useState } from 'react';
import { buildImportedRun, FIRST_SHOWN, SHOW_STEP } from './imported_run';
import type { ChatMember, DisplayMessage } from '../core/surface.gen';

const MEDIA_LABEL = { photo: 'Photo', video: 'Video', voice: 'Voice message', file: 'File' } as const;

interface Props {
  batches: DisplayMessage[];
  me: string;
  members: ChatMember[];
  now: Date;
}

/** History brought in from another messenger, shown as one run at the place of its first batch. */
export function ImportedRun({ batches, me, members, now }: Props) {
  const [shown, setShown] = useState(FIRST_SHOWN);
  const items = useMemo(() => buildImportedRun(batches, me, members, shown, now), [batches, me, members, shown, now]);
  return (
    <div className="imported-run">
      {items.map((item) => {
        switch (item.type) {
          case 'earlier':
            return (
              <button key={item.key} type="button" className="list-notice" onClick={() => setShown((n) => n + SHOW_STEP)}>
                {item.text}
              </button>
            );
          case 'day':
            return (
              <p key={item.key} className="day-separator" role="separator">
                {item.text}
              </p>
            );
          case 'note':
          case 'end':
            return (
              <p key={item.key} className="system-note">
                {item.text}
              </p>
            );
          case 'bubble':
            return (
              <div key={item.key} className="run-row">
                {item.author && <p className="run-author author-name">{item.author}</p>}
                <div className={`bubble ${item.outgoing ? 'own' : 'other'}`}>
                  {item.media && <div className="media-tile">{item.media.kind === 'file' ? item.media.name || 'File' : MEDIA_LABEL[item.media.kind]}</div>}
                  {item.text && <p className={item.italic ? 'unreadable' : undefined}>{item.italic ? <em>{item.text}</em> : item.text}</p>}
                  <p className="bubble-meta">
                    <span className="mark-imported">Imported from WhatsApp</span>
                    {item.edited && <span className="mark-edited">Edited</span>}
                    <span>{item.time}</span>
                  </p>
                </div>
              </div>
            );
        }
      })}
    </div>
  );
}
