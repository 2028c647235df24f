import './media.css';
import './voice-recorder.css';
import { useEffect, useRef, useState } from 'react';
import type { SpoolStore } from '../bridge';
import { clockTime, failureText } from './labels';
import { MIN_VOICE_SECONDS, startRecording, TOO_SHORT, type VoiceRecorder } from './voice-recorder';
import { sendVoice, type VoiceTarget } from './voice-send';

type Stage = 'idle' | 'starting' | 'recording' | 'sending';

const TICK_MS = 250;

export interface VoiceRecordProps {
  spool: SpoolStore;
  target: VoiceTarget;
  /** The microphone button shows only while there is nothing else to send. */
  offered: boolean;
}

/**
 * The composer's voice recording: the microphone button, and while recording
 * the elapsed time with cancel and send (Escape cancels) over the compose row.
 */
export function VoiceRecord({ spool, target, offered }: VoiceRecordProps) {
  const [stage, setStage] = useState<Stage>('idle');
  const [elapsed, setElapsed] = useState(0);
  const [note, setNote] = useState<string | null>(null);
  const recorder = useRef<VoiceRecorder | null>(null);
  const live = useRef(true);

  // Leaving the chat (or the page) while recording drops the recording and
  // lets go of the microphone.
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
      recorder.current?.cancel();
      recorder.current = null;
    };
  }, []);

  const cancel = () => {
    recorder.current?.cancel();
    recorder.current = null;
    setStage('idle');
  };

  const send = async () => {
    const current = recorder.current;
    if (!current) return;
    recorder.current = null;
    setStage('sending');
    try {
      const recording = await current.stop();
      if (recording.seconds < MIN_VOICE_SECONDS) {
        if (live.current) setNote(TOO_SHORT);
        return;
      }
      await sendVoice(spool, target, recording);
    } catch (failure) {
      if (live.current) setNote(failureText(failure));
    } finally {
      if (live.current) setStage('idle');
    }
  };

  const start = async () => {
    setNote(null);
    setStage('starting');
    try {
      const started = await startRecording();
      if (!live.current) return started.cancel();
      recorder.current = started;
      setElapsed(0);
      setStage('recording');
    } catch (failure) {
      if (!live.current) return;
      setNote(failureText(failure));
      setStage('idle');
    }
  };

  useEffect(() => {
    if (stage !== 'recording') return;
    const tick = setInterval(() => recorder.current && setElapsed((Date.now() - recorder.current.startedAt) / 1000), TICK_MS);
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      // Escape belongs to the recording while it runs, not to the screen.
      event.preventDefault();
      event.stopPropagation();
      cancel();
    };
    window.addEventListener('keydown', onKey, true);
    return () => {
      clearInterval(tick);
      window.removeEventListener('keydown', onKey, true);
    };
  }, [stage]);

  const recording = stage === 'recording' || stage === 'sending';
  return (
    <>
      {note && (
        <p className="voice-record-note" role="alert">
          {note}
          <button type="button" aria-label="Dismiss" onClick={() => setNote(null)}>
            ×
          </button>
        </p>
      )}
      {recording ? (
        <div className="voice-recording" role="group" aria-label="Recording a voice message">
          <button type="button" className="voice-record-cancel" aria-label="Cancel recording" disabled={stage === 'sending'} onClick={cancel}>
            <span aria-hidden="true">✕</span>
          </button>
          <span className="voice-record-dot" aria-hidden="true" />
          <span className="voice-record-time" role="timer" aria-label="Recorded">
            {clockTime(elapsed)}
          </span>
          <span className="voice-record-hint">{stage === 'sending' ? 'Sending…' : 'Recording. Press Escape to cancel.'}</span>
          <button type="button" className="voice-record-send" aria-label="Send voice message" disabled={stage === 'sending'} onClick={() => void send()}>
            <span aria-hidden="true">➤</span>
          </button>
        </div>
      ) : (
        offered && (
          <button
            type="button"
            className="attach voice-record-start"
            aria-label="Record a voice message"
            title="Record a voice message"
            disabled={stage === 'starting'}
            onClick={() => void start()}
          >
            <span aria-hidden="true">🎤</span>
          </button>
        )
      )}
    </>
  );
}
