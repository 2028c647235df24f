// Made-up refusals of message posts, for testing a client's retry rules end to
// end: the next N posts answer a chosen status instead of being stored. Set
// only through the test hooks.

import type { App } from "./app.js";
import { HttpError } from "./http.js";

export interface SendFault {
  count: number;
  status: number;
  /** Seconds from the refusal until `retry_at`, for 429. */
  retryAfter: number;
}

const faults = new WeakMap<App, SendFault>();

export function setSendFault(app: App, fault: SendFault) {
  if (fault.count > 0) faults.set(app, { ...fault });
  else faults.delete(app);
}

/** The refusal the next post gets, if one is set; each use counts down. */
export function takeSendFault(app: App): HttpError | undefined {
  const fault = faults.get(app);
  if (!fault) return undefined;
  if (--fault.count === 0) faults.delete(app);
  const extra = fault.status === 429 ? { code: "rate_limited", retryAt: new Date(Date.now() + fault.retryAfter * 1000) } : { code: "test_fault" };
  return new HttpError(fault.status, "The service refused this message (test fault).", extra);
}
