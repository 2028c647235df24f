import './media.css';
import { saveFailureMessage } from '../bridge';
import { coreCall, useSlice } from '../core';
import type { SaveState } from '../core/surface.gen';

function toastText(save: SaveState): string {
  switch (save.state) {
    case 'saving':
      return `Saving ${save.name}… ${Math.floor(Math.min(1, Math.max(0, save.progress)) * 100)}%`;
    case 'saved':
      return `Saved ${save.name}.`;
    case 'failed':
      return saveFailureMessage(save.error);
  }
}

/** The saves the core is running or just finished, as small notes in a corner. */
export function SaveToasts() {
  const saves = useSlice('saves');
  if (!saves?.length) return null;
  return (
    <ul className="toasts" aria-label="Saves">
      {saves.map((save) => (
        <li key={save.id} className={`toast toast-${save.state}`}>
          <span role={save.state === 'failed' ? 'alert' : 'status'}>{toastText(save)}</span>
          {save.state === 'saving' && (
            <button type="button" aria-label={`Stop saving ${save.name}`} onClick={() => void coreCall('cancelSave', { id: save.id }).catch(() => undefined)}>
              Stop
            </button>
          )}
        </li>
      ))}
    </ul>
  );
}
