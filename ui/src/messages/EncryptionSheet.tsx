import { ENCRYPTION_SHEET_POINTS, ENCRYPTION_SHEET_TITLE } from './texts';

interface Props {
  onClose: () => void;
  /** Offered only where safety numbers can be checked. */
  onCheckSafetyNumbers?: () => void;
}

export function EncryptionSheet({ onClose, onCheckSafetyNumbers }: Props) {
  return (
    <div className="sheet" role="dialog" aria-modal="true" aria-labelledby="encryption-sheet-title" onKeyDown={(e) => e.key === 'Escape' && onClose()}>
      <h2 id="encryption-sheet-title">{ENCRYPTION_SHEET_TITLE}</h2>
      <ul>
        {ENCRYPTION_SHEET_POINTS.map((point) => (
          <li key={point}>{point}</li>
        ))}
      </ul>
      <div className="sheet-actions">
        {onCheckSafetyNumbers && (
          <button
            type="button"
            onClick={() => {
              onClose();
              onCheckSafetyNumbers();
            }}
          >
            Check safety numbers
          </button>
        )}
        <button type="button" onClick={onClose} autoFocus>
          Close
        </button>
      </div>
    </div>
  );
}
