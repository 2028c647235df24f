// The words of the media interface: sizes, durations, save actions and the
// labels of an upload that failed.
import type { AttachmentKind, UploadState } from '../core/surface.gen';

export const MAX_ATTACHMENT_BYTES = 2_147_483_648;
export const TOO_LARGE = 'Files can be up to 2 GB.';

export const SAVE_LABEL: Record<AttachmentKind, string> = {
  photo: 'Save photo',
  video: 'Save video',
  voice: 'Save voice message',
  file: 'Save file',
};

const UNITS = ['B', 'KB', 'MB', 'GB'];

/** A byte count for people: "812 B", "1.5 KB", "24 MB"; one decimal below 10 of a unit. */
export function humanSize(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes < 0) return '';
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  if (unit === 0) return `${value} B`;
  const shown = value < 10 ? Math.round(value * 10) / 10 : Math.round(value);
  // 1023.6 KB rounds to 1024: say 1 MB rather than a number of the wrong unit.
  if (shown >= 1024 && unit < UNITS.length - 1) return `1 ${UNITS[unit + 1]}`;
  return `${shown} ${UNITS[unit]}`;
}

/** Seconds as m:ss (h:mm:ss from an hour). */
export function clockTime(seconds: number): string {
  const whole = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  const s = String(whole % 60).padStart(2, '0');
  const m = Math.floor(whole / 60) % 60;
  const h = Math.floor(whole / 3600);
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${s}` : `${m}:${s}`;
}

const CONNECTION_TROUBLE = /interrupt|network|fetch|timed out|did not finish|upload failed \(5/i;

/** What an outgoing media tile says when its upload failed. */
export function failedSendLabel(upload: Pick<UploadState, 'error' | 'errorCode'>, online: boolean): string {
  const error = upload.error ?? '';
  switch (upload.errorCode) {
    case 'missing_file':
      return 'Not sent. The file is no longer on this device.';
    case 'too_large':
      return 'Not sent. Files can be up to 2 GB.';
    case 'slow_connection':
      return 'Not sent. The connection is too slow for this file.';
  }
  if (upload.errorCode && error) return `Not sent. ${error}`;
  if (!online) return 'Not sent. You are offline.';
  if (!error || CONNECTION_TROUBLE.test(error)) return 'Not sent. Network lost.';
  return `Not sent. ${error}`;
}

/** The text of a rejected core call: the core rejects with its failure text. */
export function failureText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}
