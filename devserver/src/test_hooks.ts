// Routes for tests and benchmarks only, present when the server is started
// with --test-hooks: make chats directly and push any realtime event to a
// user, so a client's handling of events can be exercised without the
// features that would cause them.

import { insertChat } from "./chats.js";
import { badRequest, route, type Route } from "./http.js";
import { messageTestHookRoutes } from "./message_test_hooks.js";
import { storageTestHookRoutes } from "./storage_test_hooks.js";
import { workflowTestHookRoutes } from "./workflow_test_hooks.js";
import { userById } from "./users.js";

const record = (body: unknown): Record<string, unknown> =>
  body !== null && typeof body === "object" && !Array.isArray(body) ? (body as Record<string, unknown>) : {};

export const testHookRoutes: Route[] = [
  ...messageTestHookRoutes,
  ...storageTestHookRoutes,
  ...workflowTestHookRoutes,
  // Revokes every token of a user, as signing out elsewhere or an
  // administrator would: the user's next request with one answers 401.
  route("POST", "/test/sessions/revoke", (ctx) => {
    const userId = record(ctx.body).user_id;
    if (typeof userId !== "string" || !userById(ctx.app.db, userId)) throw badRequest("user_id must name an existing user.");
    const gone = ctx.app.db.prepare("DELETE FROM sessions WHERE user_id = ?").run(userId);
    return { revoked: gone.changes };
  }),
  route("POST", "/test/chats", (ctx) => {
    const b = record(ctx.body);
    const ids = b.member_ids;
    if (!Array.isArray(ids) || ids.length === 0 || !ids.every((id) => typeof id === "string" && userById(ctx.app.db, id))) {
      throw badRequest("member_ids must list existing users.");
    }
    const lastSeq = b.last_seq === undefined ? 0 : b.last_seq;
    if (!Number.isSafeInteger(lastSeq) || (lastSeq as number) < 0) throw badRequest("last_seq must be a whole number.");
    const id = insertChat(ctx.app.db, {
      kind: typeof b.kind === "string" ? b.kind : "group",
      title: typeof b.title === "string" ? b.title : null,
      memberIds: ids as string[],
      lastSeq: lastSeq as number,
    });
    return { id };
  }),
  // Sends `payloads` in order, or `payload` `count` times, `interval_ms`
  // apart (all at once by default). With `stamp` each object payload gets
  // `sent_ns`, the monotonic clock in nanoseconds as it leaves, for latency
  // measurements on the same machine. Answers before a paced run ends.
  route("POST", "/test/emit", (ctx) => {
    const b = record(ctx.body);
    const userId = b.user_id;
    const event = b.event;
    if (typeof userId !== "string" || typeof event !== "string") throw badRequest("user_id and event are needed.");
    const count = b.count === undefined ? 1 : b.count;
    if (!Number.isSafeInteger(count) || (count as number) < 1 || (count as number) > 100_000) throw badRequest("count must be 1 to 100000.");
    const events: unknown[] = Array.isArray(b.payloads) ? b.payloads : new Array(count as number).fill(b.payload);
    const interval = typeof b.interval_ms === "number" && b.interval_ms > 0 ? b.interval_ms : 0;
    const send = (payload: unknown) => {
      const stamped =
        b.stamp === true && payload !== null && typeof payload === "object"
          ? { ...(payload as object), sent_ns: process.hrtime.bigint().toString() }
          : payload;
      ctx.app.realtime.toUser(userId, event, stamped);
    };
    if (interval === 0) {
      events.forEach(send);
    } else {
      let next = 0;
      const timer = setInterval(() => {
        send(events[next++]);
        if (next === events.length) clearInterval(timer);
      }, interval);
    }
    return { sent: events.length };
  }),
];
