// A sheet over the page: a titled dialog that Escape or "Cancel" closes.
import { useId, type ReactNode } from 'react';

export function Sheet({ title, onClose, children }: { title: string; onClose: () => void; children: ReactNode }) {
  const id = useId();
  return (
    <div className="space-sheet-backdrop">
      <div className="space-sheet" role="dialog" aria-modal="true" aria-labelledby={id} onKeyDown={(event) => event.key === 'Escape' && onClose()}>
        <h2 id={id}>{title}</h2>
        {children}
      </div>
    </div>
  );
}

export function CancelButton({ onClose, label = 'Cancel' }: { onClose: () => void; label?: string }) {
  return (
    <button type="button" className="button" onClick={onClose}>
      {label}
    </button>
  );
}

/** An on/off switch with its label; `locked` keeps it as it is. */
export function Switch({ label, hint, on, locked = false, onChange }: { label: string; hint?: string; on: boolean; locked?: boolean; onChange: (on: boolean) => void }) {
  const id = useId();
  return (
    <div className="switch-row">
      <input id={id} type="checkbox" role="switch" checked={on} disabled={locked} onChange={(event) => onChange(event.target.checked)} />
      <label htmlFor={id}>
        {label}
        {hint && <span className="field-hint">{hint}</span>}
      </label>
    </div>
  );
}
