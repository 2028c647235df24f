// A stand-in for the core surface in screen tests: the session slice is set by
// the test, operations are recorded and answered by the test.
import { useSyncExternalStore } from 'react';
import type { Operations, Session } from '../core/surface.gen';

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
const listeners = new Set<() => void>();

export const fakeCore = {
  calls: [] as Array<[string, unknown]>,
  answers: new Map<string, Answer>(),
  setSession(patch: Partial<Session>) {
    session = { ...session, ...patch };
    for (const listener of [...listeners]) listener();
  },
  answer<Op extends keyof Operations>(op: Op, answer: (args: Operations[Op]['args']) => Promise<Operations[Op]['result']>) {
    fakeCore.answers.set(op, answer as Answer);
  },
  reset() {
    session = SIGNED_OUT;
    fakeCore.calls.length = 0;
    fakeCore.answers.clear();
  },
};

export function coreCall(op: string, args: unknown): Promise<unknown> {
  fakeCore.calls.push([op, args]);
  const answer = fakeCore.answers.get(op);
  return answer ? answer(args as never) : Promise.resolve(null);
}

// Only the session slice has a value; every other slice is still loading.
export function useSlice(slice: string) {
  return useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    () => (slice === 'session' ? session : undefined),
  );
}
