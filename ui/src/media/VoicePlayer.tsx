import { useEffect, useRef, useState } from 'react';
import type { DisplayMessage, MediaDescriptor } from '../core/surface.gen';
import { clockTime } from './labels';
import { DownloadProgress, isLocal, SaveButton } from './parts';
import { usePlayable } from './use-playable';

const BARS = 40;
const FLAT = 4;

/** Always 40 bars from 4 to 100, whatever the descriptor carries. */
export function waveformBars(waveform: readonly number[] | undefined): number[] {
  return Array.from({ length: BARS }, (_, i) => {
    const value = waveform?.[i];
    return typeof value === 'number' && Number.isFinite(value) ? Math.min(100, Math.max(FLAT, value)) : FLAT;
  });
}

/** A voice message: play and pause, the waveform filling as it plays, and a slider to move in it. */
export function VoicePlayer({ message, media }: { message: DisplayMessage; media: MediaDescriptor }) {
  const [wanted, setWanted] = useState(false);
  const [playing, setPlaying] = useState(false);
  const [at, setAt] = useState(0);
  const [length, setLength] = useState(media.duration ?? 0);
  const audio = useRef<HTMLAudioElement>(null);
  const playable = usePlayable(message.chatId, message.id, wanted);
  const url = playable.media?.url;

  // The first press opens the file; it plays as soon as the address is there.
  useEffect(() => {
    if (url && wanted) void audio.current?.play().catch(() => setPlaying(false));
  }, [url, wanted]);

  const toggle = () => {
    const element = audio.current;
    if (!url || !element) return setWanted(true);
    if (element.paused) void element.play().catch(() => setPlaying(false));
    else element.pause();
  };
  const bars = waveformBars(media.waveform);
  const played = length > 0 ? at / length : 0;
  return (
    <div className="voice">
      <button type="button" className="voice-play" aria-label={playing ? 'Pause voice message' : 'Play voice message'} onClick={toggle}>
        <span aria-hidden="true">{playing ? '❚❚' : '▶'}</span>
      </button>
      <div className="voice-wave">
        <span className="voice-bars" aria-hidden="true">
          {bars.map((height, i) => (
            <span key={i} className={(i + 0.5) / BARS <= played ? 'played' : undefined} style={{ height: `${height}%` }} />
          ))}
        </span>
        <input
          type="range"
          className="voice-seek"
          aria-label="Position in voice message"
          aria-valuetext={`${clockTime(at)} of ${clockTime(length)}`}
          min={0}
          max={length || 0}
          step={0.1}
          value={at}
          disabled={!url}
          onChange={(event) => {
            const to = Number(event.currentTarget.value);
            if (audio.current) audio.current.currentTime = to;
            setAt(to);
          }}
        />
      </div>
      <span className="voice-time">{clockTime(playing || at > 0 ? at : length)}</span>
      {wanted && !url && !playable.error && <DownloadProgress messageId={message.id} />}
      {playable.error && (
        <span className="media-error" role="alert">
          {playable.error}
        </span>
      )}
      {url && (
        <audio
          ref={audio}
          src={url}
          preload="auto"
          onPlay={() => setPlaying(true)}
          onPause={() => setPlaying(false)}
          onEnded={() => setPlaying(false)}
          onTimeUpdate={(event) => setAt(event.currentTarget.currentTime)}
          onLoadedMetadata={(event) => Number.isFinite(event.currentTarget.duration) && setLength(event.currentTarget.duration)}
        />
      )}
      {!isLocal(message) && <SaveButton message={message} kind="voice" />}
    </div>
  );
}
