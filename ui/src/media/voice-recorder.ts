// Recording a voice message from the microphone with the engine's
// MediaRecorder. The microphone is held only while recording: it is let go
// the moment recording stops, is cancelled, or fails.

/** Recordings shorter than this are discarded rather than sent. */
export const MIN_VOICE_SECONDS = 1;
export const MICROPHONE_REFUSED = 'Velna could not use the microphone. Allow Velna to use it in your system settings, then try again.';
export const NO_MICROPHONE = 'Velna could not find a microphone. Connect one, then try again.';
export const MICROPHONE_FAILED = 'Velna could not use the microphone. Close other apps that may be using it, then try again.';
export const CANNOT_RECORD = 'Velna cannot record sound on this computer. Install the GStreamer plugins that encode sound, then try again.';
export const TOO_SHORT = 'That was too short to send. Hold on a little longer.';

const PREFERRED_TYPE = 'audio/webm;codecs=opus';

export interface Recording {
  readonly blob: Blob;
  /** As the recorder made it, parameters included; empty when it did not say. */
  readonly type: string;
  readonly seconds: number;
}

export interface VoiceRecorder {
  readonly startedAt: number;
  /** Ends the recording and answers what was recorded. */
  stop(): Promise<Recording>;
  /** Ends the recording and drops it. */
  cancel(): void;
}

/** The text for a failure to get or keep the microphone. */
export function microphoneProblem(failure: unknown): string {
  const name = failure instanceof Error || (typeof failure === 'object' && failure !== null) ? (failure as { name?: unknown }).name : undefined;
  switch (name) {
    case 'NotAllowedError':
    case 'SecurityError':
      return MICROPHONE_REFUSED;
    case 'NotFoundError':
    case 'OverconstrainedError':
      return NO_MICROPHONE;
    default:
      return MICROPHONE_FAILED;
  }
}

/** WebM with Opus where the engine records it, else whatever it records by default. */
export function recordingType(supports: (type: string) => boolean): string | undefined {
  try {
    return supports(PREFERRED_TYPE) ? PREFERRED_TYPE : undefined;
  } catch {
    return undefined;
  }
}

export async function startRecording(now: () => number = Date.now): Promise<VoiceRecorder> {
  const devices = typeof navigator === 'undefined' ? undefined : navigator.mediaDevices;
  if (!devices?.getUserMedia || typeof MediaRecorder === 'undefined') throw NO_MICROPHONE;
  let stream: MediaStream;
  try {
    stream = await devices.getUserMedia({ audio: true, video: false });
  } catch (failure) {
    throw microphoneProblem(failure);
  }
  const release = () => stream.getTracks().forEach((track) => track.stop());
  let recorder: MediaRecorder;
  try {
    const type = recordingType((t) => MediaRecorder.isTypeSupported(t));
    recorder = new MediaRecorder(stream, type ? { mimeType: type } : undefined);
    recorder.start();
  } catch (failure) {
    release();
    // The engine has the microphone but no way to encode what it hears.
    throw (failure as { name?: unknown } | null)?.name === 'NotSupportedError' ? CANNOT_RECORD : microphoneProblem(failure);
  }
  const startedAt = now();
  const chunks: Blob[] = [];
  recorder.ondataavailable = (event) => {
    if (event.data.size > 0) chunks.push(event.data);
  };
  const end = () => {
    if (recorder.state !== 'inactive') recorder.stop();
    release();
  };
  return {
    startedAt,
    stop() {
      const seconds = (now() - startedAt) / 1000;
      const made = (): Recording => {
        const type = recorder.mimeType || chunks[0]?.type || '';
        return { blob: new Blob(chunks, { type }), type, seconds };
      };
      // The engine may have ended it already (the microphone went away): what
      // it recorded until then is all there is, and no stop event will come.
      if (recorder.state === 'inactive') {
        release();
        return Promise.resolve(made());
      }
      const stopped = new Promise<Recording>((resolve, reject) => {
        recorder.onerror = () => reject(MICROPHONE_FAILED);
        recorder.onstop = () => resolve(made());
      });
      end();
      return stopped;
    },
    cancel() {
      recorder.ondataavailable = null;
      recorder.onstop = null;
      end();
      chunks.length = 0;
    },
  };
}
