// The small pieces every media view shares: where a download stands, the
// save action, whether a row is the user's own upload.
import { useState } from 'react';
import { coreCall, useSlice } from '../core';
import type { Content, DisplayMessage } from '../core/surface.gen';
import { failureText, SAVE_LABEL } from './labels';
import { DOCUMENT_NOT_SHOWN } from './rules';

export type MediaContent = Extract<Content, { type: 'media' }>;

export const isLocal = (message: DisplayMessage) => message.id.startsWith('local:');

/** How far the core has fetched a message's file, while it does. */
export function DownloadProgress({ messageId, label }: { messageId: string; label?: string }) {
  const fraction = useSlice('mediaProgress', messageId);
  if (typeof fraction !== 'number' || fraction >= 1) return null;
  const percent = Math.floor(Math.max(0, fraction) * 100);
  return (
    <span className="download-progress" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent} aria-label="Downloading">
      {label ? `${label} ` : ''}
      {percent}%
    </span>
  );
}

/** The save action of a received file; the core asks where and reports in the saves list. */
export function SaveButton({ message, kind }: { message: DisplayMessage; kind: MediaContent['kind'] }) {
  const [error, setError] = useState<string | null>(null);
  return (
    <>
      <button
        type="button"
        className="save"
        onClick={() => {
          setError(null);
          coreCall('saveMedia', { chatId: message.chatId, messageId: message.id }).catch((failure) => setError(failureText(failure)));
        }}
      >
        {SAVE_LABEL[kind]}
      </button>
      {error && (
        <span className="media-error" role="alert">
          {error}
        </span>
      )}
    </>
  );
}

/** The viewer's note while a file is being read. */
export const OpeningNote = () => <p className="viewer-note">Opening…</p>;

/** The viewer's note for a file it cannot draw; the save action stays in the viewer's bar. */
export const NotShownNote = () => (
  <p className="viewer-note" role="alert">
    {DOCUMENT_NOT_SHOWN}
  </p>
);
