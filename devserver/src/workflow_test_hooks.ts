// Test hook for workflows: move the service's workflow clock forward and run
// what then falls due at once, so tests and end-to-end runs need not wait for
// a schedule.

import { badRequest, bodyObject, route, type Route } from "./http.js";
import { moveWorkflowClock, workflowNow } from "./workflow_store.js";
import { announceWork, postDueRuns } from "./workflows.js";

const MAX_ADVANCE_MS = 400 * 86_400_000;

export const workflowTestHookRoutes: Route[] = [
  // `advance_ms` (0 just runs what is due now); answers the workflow clock's time.
  route("POST", "/test/workflows/clock", (ctx) => {
    const advance = bodyObject(ctx)["advance_ms"] ?? 0;
    if (!Number.isSafeInteger(advance) || (advance as number) < 0 || (advance as number) > MAX_ADVANCE_MS) {
      throw badRequest("advance_ms must be a whole number of milliseconds from 0 to 400 days.");
    }
    moveWorkflowClock(ctx.app, advance as number);
    postDueRuns(ctx.app);
    announceWork(ctx.app);
    return { now: new Date(workflowNow(ctx.app)).toISOString() };
  }),
];
