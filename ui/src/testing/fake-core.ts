// A stand-in for the core surface in screen tests: the slices are set by the
// test, operations are recorded and answered by the test.
import { useSyncExternalStore } from 'react';
import type { Operations, Session, Slices } from '../core/surface.gen';

export const SIGNED_OUT: Session = {
  state: 'signed-out',
  user: null,
  error: null,
  firstRun: false,
  serverOrigin: 'https://velna.example',
  defaultServerOrigin: 'https://velna.example',
  phoneSignIn: true,
};

type Answer = (args: never) => Promise<unknown>;

let session: Session = SIGNED_OUT;
const slices = new Map<string, unknown>();
const listeners = new Set<() => void>();
const sliceId = (slice: string, key: string | null | undefined) => JSON.stringify([slice, key ?? null]);
const notify = () => {
  for (const listener of [...listeners]) listener();
};

export const fakeCore = {
  calls: [] as Array<[string, unknown]>,
  answers: new Map<string, Answer>(),
  setSession(patch: Partial<Session>) {
    session = { ...session, ...patch };
    notify();
  },
  setSlice<S extends keyof Slices>(slice: S, key: Slices[S]['key'], value: Slices[S]['value']) {
    slices.set(sliceId(slice, key), value);
    notify();
  },
  /** The arguments of every call of `op`, in order. */
  callsOf<Op extends keyof Operations>(op: Op): Array<Operations[Op]['args']> {
    return fakeCore.calls.filter(([name]) => name === op).map(([, args]) => args as Operations[Op]['args']);
  },
  answer<Op extends keyof Operations>(op: Op, answer: (args: Operations[Op]['args']) => Promise<Operations[Op]['result']>) {
    fakeCore.answers.set(op, answer as Answer);
  },
  reset() {
    session = SIGNED_OUT;
    slices.clear();
    fakeCore.calls.length = 0;
    fakeCore.answers.clear();
  },
};

export function coreCall(op: string, args: unknown): Promise<unknown> {
  fakeCore.calls.push([op, args]);
  const answer = fakeCore.answers.get(op);
  return answer ? answer(args as never) : Promise.resolve(null);
}

// The session slice always has a value; other slices are still loading until the test sets them.
export function useSlice(slice: string, key?: string | null) {
  return useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    () => (slice === 'session' ? session : slices.get(sliceId(slice, key))),
  );
}
