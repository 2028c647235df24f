// Plays recipes: one shared output for short sounds, suspended when idle, and
// outputs of their own for tone previews.
import { RECIPES, type RecipeName } from './recipes';
import { SAMPLE_RATE, synthesize } from './synth';

/** The parts of an AudioContext the player uses. */
export interface AudioOutput {
  readonly destination: AudioNode;
  resume(): Promise<void>;
  suspend(): Promise<void>;
  close(): Promise<void>;
  createBuffer(channels: number, length: number, rate: number): AudioBuffer;
  createBufferSource(): AudioBufferSourceNode;
}

export interface Player {
  /** Plays a short sound on the shared output. */
  play(name: RecipeName): void;
  /** Plays a sound on an output of its own; the answer stops it. */
  preview(name: RecipeName, options?: { stopAfterMs?: number }): () => void;
  /** Unlocks the shared output on the first pointer or key press on `target`. */
  unlockOn(target: EventTarget): () => void;
}

export const SUSPEND_AFTER_MS = 3000;
export const RINGTONE_PREVIEW_MS = 4000;

const ignore = () => {};
// Before the page's own handlers, which may stop the event.
const CAPTURE = { capture: true };
const quietly = (step: () => Promise<unknown> | undefined) => {
  try {
    step()?.catch(ignore);
  } catch {
    // Audio that cannot be made is skipped.
  }
};

export function createPlayer(makeOutput: () => AudioOutput | null): Player {
  let shared: AudioOutput | null = null;
  let suspendTimer: ReturnType<typeof setTimeout> | undefined;
  const buffers = new Map<RecipeName, AudioBuffer>();
  let stopPreview = ignore;

  const sharedOutput = () => {
    if (shared) return shared;
    try {
      shared = makeOutput();
    } catch {
      shared = null;
    }
    return shared;
  };

  const bufferOf = (output: AudioOutput, name: RecipeName) => {
    let buffer = buffers.get(name);
    if (!buffer) {
      const samples = synthesize(RECIPES[name]);
      buffer = output.createBuffer(1, samples.length, SAMPLE_RATE);
      buffer.copyToChannel(samples, 0);
      buffers.set(name, buffer);
    }
    return buffer;
  };

  const start = (output: AudioOutput, name: RecipeName) => {
    const source = output.createBufferSource();
    source.buffer = bufferOf(output, name);
    source.connect(output.destination);
    source.start();
    return source;
  };

  return {
    play(name) {
      const output = sharedOutput();
      if (!output) return;
      quietly(() => output.resume());
      quietly(() => void start(output, name));
      clearTimeout(suspendTimer);
      suspendTimer = setTimeout(() => quietly(() => output.suspend()), SUSPEND_AFTER_MS);
    },

    preview(name, { stopAfterMs } = {}) {
      stopPreview();
      let output: AudioOutput | null = null;
      try {
        output = makeOutput();
      } catch {
        output = null;
      }
      if (!output) return ignore;
      const own = output;
      let timer: ReturnType<typeof setTimeout> | undefined;
      let stopped = false;
      const stop = () => {
        if (stopped) return;
        stopped = true;
        clearTimeout(timer);
        quietly(() => own.close());
      };
      quietly(() => own.resume());
      try {
        start(own, name).onended = stop;
      } catch {
        stop();
        return ignore;
      }
      if (stopAfterMs !== undefined) timer = setTimeout(stop, stopAfterMs);
      stopPreview = stop;
      return stop;
    },

    unlockOn(target) {
      const events = ['pointerdown', 'keydown'];
      const unlock = () => {
        forget();
        const output = sharedOutput();
        if (!output) return;
        quietly(() => output.resume().then(() => output.suspend()));
      };
      const forget = () => events.forEach((event) => target.removeEventListener(event, unlock, CAPTURE));
      events.forEach((event) => target.addEventListener(event, unlock, CAPTURE));
      return forget;
    },
  };
}

/** The page's player, on the engine's audio. */
export const player = createPlayer(() => (typeof AudioContext === 'undefined' ? null : new AudioContext()));
