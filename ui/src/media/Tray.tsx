import './media.css';
import { useRef, useSyncExternalStore } from 'react';
import { humanSize } from './labels';
import type { TrayEntry, TrayStore } from './tray-store';

export function useTray(store: TrayStore) {
  return useSyncExternalStore(store.subscribe, store.state);
}

/** The paper clip: the desktop's own file chooser, several files at once. */
export function AttachButton({ onFiles }: { onFiles: (files: File[]) => void }) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <>
      <button type="button" className="attach" aria-label="Attach files" title="Attach files" onClick={() => input.current?.click()}>
        <span aria-hidden="true">📎</span>
      </button>
      <input
        ref={input}
        type="file"
        multiple
        hidden
        tabIndex={-1}
        aria-hidden="true"
        onChange={(event) => {
          const files = Array.from(event.currentTarget.files ?? []);
          // Cleared so that choosing the same file again is a change too.
          event.currentTarget.value = '';
          if (files.length) onFiles(files);
        }}
      />
    </>
  );
}

function EntryState({ entry }: { entry: TrayEntry }) {
  switch (entry.stage) {
    case 'writing': {
      const percent = entry.size > 0 ? Math.floor((entry.written / entry.size) * 100) : 0;
      return (
        <span className="tray-progress">
          <progress max={100} value={percent} aria-label={`Adding ${entry.name}`} />
          {percent}%
        </span>
      );
    }
    case 'preparing':
      return <span className="tray-note">Preparing…</span>;
    default:
      return entry.error ? (
        <span className="tray-error" role="alert">
          {entry.error}
        </span>
      ) : null;
  }
}

function Preview({ entry }: { entry: TrayEntry }) {
  const picture = entry.prepared?.thumbnail ?? entry.prepared?.placeholder;
  if (picture) return <img className="tray-preview" src={picture} alt="" />;
  return (
    <span className="tray-preview tray-preview-file" aria-hidden="true">
      {entry.prepared?.kind === 'voice' ? '🎤' : entry.prepared?.kind === 'video' ? '🎬' : '📄'}
    </span>
  );
}

/** The attachments about to be sent, each with its caption, above the composer. */
export function Tray({ store }: { store: TrayStore }) {
  const tray = useTray(store);
  if (tray.entries.length === 0) return null;
  const busy = tray.entries.some((e) => e.stage === 'writing' || e.stage === 'preparing');
  const ready = tray.entries.filter((e) => e.stage === 'ready').length;
  return (
    <section className="tray" aria-label="Attachments">
      <ul>
        {tray.entries.map((entry) => (
          <li key={entry.key} className={`tray-entry tray-${entry.stage}`}>
            <Preview entry={entry} />
            <div className="tray-main">
              <span className="tray-name">{entry.prepared?.name ?? entry.name}</span>
              <span className="tray-size">{humanSize(entry.prepared?.size ?? entry.size)}</span>
              <EntryState entry={entry} />
              {entry.prepared && (
                <input
                  className="tray-caption"
                  type="text"
                  placeholder="Add a caption"
                  aria-label={`Caption for ${entry.name}`}
                  value={entry.caption}
                  onChange={(event) => store.setCaption(entry.key, event.currentTarget.value)}
                  onKeyDown={(event) => {
                    if (event.key === 'Enter' && !event.shiftKey) {
                      event.preventDefault();
                      void store.send();
                    }
                  }}
                />
              )}
              {!tray.asFiles && entry.ownKind === 'photo' && (
                <label className="tray-option">
                  <input
                    type="checkbox"
                    checked={entry.smaller}
                    disabled={entry.stage !== 'ready'}
                    onChange={(event) => store.setSmaller(entry.key, event.currentTarget.checked)}
                  />
                  Smaller copy
                </label>
              )}
            </div>
            <button type="button" className="tray-remove" aria-label={`Remove ${entry.name}`} onClick={() => store.remove(entry.key)}>
              ×
            </button>
          </li>
        ))}
      </ul>
      <div className="tray-actions">
        <label className="tray-option">
          <input type="checkbox" checked={tray.asFiles} onChange={(event) => store.setAsFiles(event.currentTarget.checked)} />
          Send as files
        </label>
        {tray.sendError && (
          <span className="tray-error" role="alert">
            {tray.sendError}
          </span>
        )}
        <button type="button" className="tray-send" disabled={busy || tray.sending || ready === 0} onClick={() => void store.send()}>
          {ready > 1 ? `Send ${ready} attachments` : 'Send attachment'}
        </button>
      </div>
    </section>
  );
}
