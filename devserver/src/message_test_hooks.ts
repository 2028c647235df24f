// Test and benchmark hooks for messages: fill chats with many stored messages
// in one transaction (no events), and make the next message posts fail with
// a chosen status.

import { chatRow } from "./chat_access.js";
import { badRequest, bodyObject, route, type Route } from "./http.js";
import { appendMessage } from "./message_store.js";
import { setSendFault } from "./send_faults.js";

const MAX_INSERT = 1_000_000;
const FAULT_STATUSES = new Set([400, 401, 403, 404, 408, 409, 413, 429, 500, 502, 503, 504]);

export const messageTestHookRoutes: Route[] = [
  // Message i goes to chat_ids[i mod n] with envelopes[i mod m], sent by sender_id
  // (who must be a member: the hook is a shortcut, not a way around membership),
  // from sender_device_id when given (one of the sender's devices), as a post
  // from that device's session would record it.
  route("POST", "/test/messages", (ctx) => {
    const b = bodyObject(ctx);
    const chats = b["chat_ids"];
    const envelopes = b["envelopes"];
    const sender = b["sender_id"];
    const count = b["count"];
    if (!Array.isArray(chats) || chats.length === 0 || !chats.every((id) => typeof id === "string" && chatRow(ctx.app.db, id))) {
      throw badRequest("chat_ids must list existing chats.");
    }
    if (!Array.isArray(envelopes) || envelopes.length === 0) throw badRequest("envelopes must list at least one envelope.");
    if (typeof sender !== "string") throw badRequest("sender_id is needed.");
    const device = b["sender_device_id"] ?? null;
    if (device !== null && typeof device !== "string") throw badRequest("sender_device_id must be a device id.");
    if (!Number.isSafeInteger(count) || (count as number) < 1 || (count as number) > MAX_INSERT) {
      throw badRequest(`count must be 1 to ${MAX_INSERT}.`);
    }
    const db = ctx.app.db;
    const member = db.prepare("SELECT 1 FROM chat_members WHERE chat_id = ? AND user_id = ?");
    if (!chats.every((id) => member.get(id, sender))) throw badRequest("sender_id must be a member of every chat.");
    if (device !== null && !db.prepare("SELECT 1 FROM devices WHERE id = ? AND user_id = ?").get(device, sender)) {
      throw badRequest("sender_device_id must be one of the sender's devices.");
    }
    const texts = envelopes.map((e) => JSON.stringify(e));
    const lastSeq: Record<string, number> = {};
    db.transaction(() => {
      for (let i = 0; i < (count as number); i++) {
        const chatId = chats[i % chats.length] as string;
        const row = appendMessage(db, { chatId, senderId: sender, senderDeviceId: device, kind: "message", envelope: texts[i % texts.length]! });
        lastSeq[chatId] = row.seq;
      }
    })();
    return { inserted: count, last_seq: lastSeq };
  }),
  // The next `count` message posts answer `status`; 429 carries retry_at `retry_after` seconds ahead. count 0 clears.
  route("POST", "/test/send-faults", (ctx) => {
    const b = bodyObject(ctx);
    const count = b["count"];
    const status = b["status"];
    const retryAfter = b["retry_after"] ?? 1;
    if (!Number.isSafeInteger(count) || (count as number) < 0 || (count as number) > 10_000) throw badRequest("count must be 0 to 10000.");
    if (typeof status !== "number" || !FAULT_STATUSES.has(status)) throw badRequest("status is not one the hook can answer.");
    if (typeof retryAfter !== "number" || !(retryAfter >= 0 && retryAfter <= 86_400)) throw badRequest("retry_after must be 0 to 86400 seconds.");
    setSendFault(ctx.app, { count: count as number, status, retryAfter });
    return undefined;
  }),
];
