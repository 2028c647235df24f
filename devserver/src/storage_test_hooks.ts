// Test hooks for the object-storage stand-in: make the next storage calls
// fail or hang, and read what storage was asked, so a test can prove which
// parts a resumed upload sent.

import { badRequest, bodyObject, route, type Route } from "./http.js";


export const storageTestHookRoutes: Route[] = [
  // The next `count` storage calls answer `status`, or with `stall` true never answer until the caller
  // closes the connection. count 0 clears.
  route("POST", "/test/storage-faults", (ctx) => {
    const b = bodyObject(ctx);
    const count = b["count"];
    if (!Number.isSafeInteger(count) || (count as number) < 0 || (count as number) > 10_000) throw badRequest("count must be 0 to 10000.");
    if (count === 0 || b["stall"] === true) {
      // With count 0 the kind does not matter: it clears.
      ctx.app.storage.setFault({ count: count as number, stall: true });
      return undefined;
    }
    const status = b["status"];
    if (status !== 403 && status !== 404 && status !== 409) throw badRequest("status must be 403, 404 or 409, or stall true.");
    ctx.app.storage.setFault({ count: count as number, status });
    return undefined;
  }),
  // Every storage call so far (the latest 5000): method, key, part, range and status (null while stalled).
  route("GET", "/test/storage-log", (ctx) => ({ entries: ctx.app.storage.logEntries })),
];
