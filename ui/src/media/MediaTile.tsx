import './media.css';
import { useRef, useState, type ReactNode } from 'react';
import { coreCall } from '../core';
import type { DisplayMessage, MediaDescriptor, UploadState } from '../core/surface.gen';
import { clockTime, failedSendLabel, humanSize } from './labels';
import { readDescriptor } from './descriptor';
import { DownloadProgress, isLocal, SaveButton, type MediaContent } from './parts';
import { loadsFullPicture, PHOTO_NOT_SHOWN, readableVersion, UPDATE_TO_OPEN } from './rules';
import { useNearView, usePlayable, useWidth } from './use-playable';
import { VideoNote } from './VideoNote';
import { viewerKind } from './viewer-kind';
import { VoicePlayer } from './VoicePlayer';

/** An outgoing file: its progress and cancel, or why it was not sent and what can be done. */
function UploadStatus({ upload }: { upload: UploadState }) {
  const act = (op: 'cancelUpload' | 'retryUpload' | 'sendSmaller') => void coreCall(op, { id: upload.id }).catch(() => undefined);
  if (upload.status === 'failed') {
    return (
      <div className="upload upload-failed">
        <span role="alert">{failedSendLabel(upload, navigator.onLine)}</span>
        <button type="button" onClick={() => act('retryUpload')}>
          Retry
        </button>
        {upload.canSendSmaller && (
          <button type="button" onClick={() => act('sendSmaller')}>
            Send a smaller copy
          </button>
        )}
      </div>
    );
  }
  const percent = Number.isFinite(upload.progress) ? Math.floor(Math.min(1, Math.max(0, upload.progress)) * 100) : 0;
  return (
    <div className="upload">
      <progress max={100} value={percent} aria-label="Sending" />
      <button type="button" className="upload-cancel" aria-label="Cancel upload" onClick={() => act('cancelUpload')}>
        ×
      </button>
    </div>
  );
}

/** A photo, or a video's poster: blurred placeholder, sharp thumbnail, then the picture when the rule asks for it. */
function PictureTile({ message, kind, media, onOpen }: { message: DisplayMessage; kind: 'photo' | 'video'; media: MediaDescriptor; onOpen?: () => void }) {
  const box = useRef<HTMLButtonElement>(null);
  const width = useWidth(box);
  const near = useNearView(box);
  const wanted = near && loadsFullPicture({ media, posterOnly: kind === 'video', local: isLocal(message), width, pixelRatio: window.devicePixelRatio });
  const full = usePlayable(message.chatId, message.id, wanted);
  const [drawn, setDrawn] = useState<string | null>(null);
  const [broken, setBroken] = useState(false);
  const blur = media.placeholder ?? media.thumbnail;
  const ratio = media.width && media.height ? `${media.width} / ${media.height}` : undefined;
  return (
    <button
      ref={box}
      type="button"
      className={`tile tile-${kind}`}
      style={{ aspectRatio: ratio }}
      aria-label={kind === 'video' ? `Play video${media.duration ? `, ${clockTime(media.duration)}` : ''}` : 'Open photo'}
      onClick={onOpen}
    >
      {blur && <img className="tile-blur" src={blur} alt="" />}
      {media.placeholder && media.thumbnail && <img className="tile-thumb" src={media.thumbnail} alt="" />}
      {full.media && !broken && (
        <img
          className={`tile-full${drawn === full.media.url ? ' drawn' : ''}`}
          src={full.media.url}
          alt=""
          onLoad={() => setDrawn(full.media!.url)}
          onError={() => setBroken(true)}
        />
      )}
      {wanted && !drawn && !full.error && <DownloadProgress messageId={message.id} />}
      {broken && <span className="media-error">{PHOTO_NOT_SHOWN}</span>}
      {kind === 'video' && (
        <span className="tile-play" aria-hidden="true">
          ▶{media.duration ? ` ${clockTime(media.duration)}` : ''}
        </span>
      )}
    </button>
  );
}

function FileTile({ message, media, onOpen }: { message: DisplayMessage; media: MediaDescriptor; onOpen?: () => void }) {
  const doc = media.doc;
  const pages = doc?.pages ? `${doc.pages} ${doc.pages === 1 ? 'page' : 'pages'}` : null;
  return (
    <div className="tile-file">
      {media.thumbnail ? <img className="file-thumb" src={media.thumbnail} alt="" /> : <span className="file-icon" aria-hidden="true">📄</span>}
      {/* A file the viewer can show opens from its name. */}
      <Opener className="file-main" onOpen={onOpen}>
        <span className="file-name">{media.name || doc?.title || 'File'}</span>
        <span className="file-size">{[humanSize(media.size), doc?.kind.toUpperCase(), pages].filter(Boolean).join(' · ')}</span>
      </Opener>
      {!isLocal(message) && <SaveButton message={message} kind="file" />}
    </div>
  );
}

const Opener = ({ className, onOpen, children }: { className: string; onOpen?: () => void; children: ReactNode }) =>
  onOpen ? (
    <button type="button" className={`${className} file-open`} onClick={onOpen}>
      {children}
    </button>
  ) : (
    <span className={className}>{children}</span>
  );

/**
 * The media of one message in the conversation: the tile of its kind, its
 * caption, and for the user's uploads their progress or failure.
 */
export function MediaTile({ message, content, caption, onOpen }: { message: DisplayMessage; content: MediaContent; caption: ReactNode; onOpen?: (messageId: string) => void }) {
  const { kind } = content;
  const media = readDescriptor(content.media);
  let tile: ReactNode;
  if (!readableVersion(media.version)) {
    tile = (
      <p className="tile-update">
        {media.name && <span className="file-name">{media.name}</span>}
        {UPDATE_TO_OPEN}
      </p>
    );
  } else if (kind === 'video' && media.note) {
    tile = <VideoNote message={message} media={media} />;
  } else if (kind === 'photo' || kind === 'video') {
    tile = <PictureTile message={message} kind={kind} media={media} onOpen={onOpen && (() => onOpen(message.id))} />;
  } else if (kind === 'voice') {
    tile = <VoicePlayer message={message} media={media} />;
  } else {
    tile = <FileTile message={message} media={media} onOpen={onOpen && viewerKind(media.mime, media.name) ? () => onOpen(message.id) : undefined} />;
  }
  return (
    <figure className={`media media-${kind}${kind === 'video' && media.note ? ' media-note' : ''}`}>
      {tile}
      {message.upload && <UploadStatus upload={message.upload} />}
      {caption && <figcaption>{caption}</figcaption>}
    </figure>
  );
}
