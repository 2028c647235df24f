// The core surface as the screens use it.
import { bridge } from '../bridge';
import { createCoreClient, useSliceOf } from './client';
import type { Operations, Slices } from './surface.gen';

export type * from './surface.gen';

const core = createCoreClient(bridge);

/** Runs a core operation; rejects with the operation's failure text. */
export function coreCall<Op extends keyof Operations>(op: Op, args: Operations[Op]['args']): Promise<Operations[Op]['result']> {
  return core.call(op, args);
}

/** The current value of a slice of the core's state, undefined until the core has sent it. */
export function useSlice<S extends keyof Slices>(slice: S, key?: string | null): Slices[S]['value'] | undefined {
  return useSliceOf(core, slice, key ?? null);
}
