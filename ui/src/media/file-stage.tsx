// What the viewer shows for a received file, by the file's view kind.
import { lazy, Suspense } from 'react';
import { OpeningNote } from './parts';
import { TextView } from './text-view';
import type { ViewerKind } from './viewer-kind';

// The document readers are large and needed only when such a file is opened.
const PdfView = lazy(() => import('./pdf-view'));
const OfficeView = lazy(() => import('./office-view'));

export function FileStage({ kind, url }: { kind: Exclude<ViewerKind, 'photo' | 'video'>; url: string }) {
  if (kind === 'audio') return <audio className="viewer-audio" src={url} controls controlsList="nodownload" aria-label="Audio" />;
  if (kind === 'text') return <TextView url={url} />;
  return <Suspense fallback={<OpeningNote />}>{kind === 'pdf' ? <PdfView url={url} /> : <OfficeView url={url} />}</Suspense>;
}
