// The per-device mailbox of direct device messages. Senders post batches;
// each recipient device pages through what arrived after its cursor, and a
// fetch with a cursor drops what came up to it. Recipients hear of new mail
// through the realtime event `to_device`.

import type { Db } from "./db.js";
import { authed, badRequest, bodyObject, HttpError, type AuthedContext, type Route } from "./http.js";

const MAX_BATCH = 1000;
const PAGE = 200;
const MAX_CONTENT = 64 * 1024;

const noDevice = () => new HttpError(404, "This device is not registered.", { code: "no_device" });

function senderDevice(ctx: AuthedContext): string {
  const row = ctx.app.db.prepare("SELECT device_id FROM session_devices WHERE session_id = ?").get(ctx.session.id) as
    | { device_id: string }
    | undefined;
  if (!row) throw noDevice();
  return row.device_id;
}

function send(ctx: AuthedContext) {
  const messages = bodyObject(ctx)["messages"];
  if (!Array.isArray(messages) || messages.length > MAX_BATCH) {
    throw badRequest(`The field messages must be a list of at most ${MAX_BATCH} messages.`, "bad_field");
  }
  const sender = senderDevice(ctx);
  const db: Db = ctx.app.db;
  const recipients = new Map<string, string>();  // device id to user id
  const owner = db.prepare("SELECT user_id FROM devices WHERE id = ?");
  const rows = messages.map((m: unknown) => {
    const fields = m !== null && typeof m === "object" ? (m as Record<string, unknown>) : {};
    const { device_id: deviceId, type, content } = fields;
    if (typeof deviceId !== "string" || type !== "m.olm" || content === null || typeof content !== "object") {
      throw badRequest("Each message needs a device_id, the type m.olm and a content object.", "bad_field");
    }
    const text = JSON.stringify(content);
    if (text.length > MAX_CONTENT) throw badRequest("A message is too large.", "bad_field");
    const user = owner.get(deviceId) as { user_id: string } | undefined;
    if (user) recipients.set(deviceId, user.user_id);
    return { deviceId, text };
  });
  const insert = db.prepare(
    `INSERT INTO to_device (recipient_device, sender_user_id, sender_device_id, content) VALUES (?, ?, ?, ?)`,
  );
  db.transaction(() => {
    // Messages for devices that do not exist are dropped, as a real mailbox would bounce them.
    for (const row of rows) if (recipients.has(row.deviceId)) insert.run(row.deviceId, ctx.session.user.id, sender, row.text);
  })();
  for (const user of new Set(recipients.values())) ctx.app.realtime.toUser(user, "to_device");
}

function fetchPage(ctx: AuthedContext) {
  const device = senderDevice(ctx);
  const afterText = ctx.query.get("after") ?? "0";
  const after = /^\d{1,15}$/.test(afterText) ? Number(afterText) : NaN;
  if (!Number.isSafeInteger(after)) throw badRequest("The cursor is not valid.", "bad_field");
  const db = ctx.app.db;
  db.prepare("DELETE FROM to_device WHERE recipient_device = ? AND id <= ?").run(device, after);
  const rows = db
    .prepare("SELECT id, sender_user_id, sender_device_id, content FROM to_device WHERE recipient_device = ? AND id > ? ORDER BY id LIMIT ?")
    .all(device, after, PAGE) as Array<{ id: number; sender_user_id: string; sender_device_id: string; content: string }>;
  return {
    messages: rows.map((r) => ({ sender_user_id: r.sender_user_id, sender_device_id: r.sender_device_id, content: JSON.parse(r.content) as unknown })),
    next: rows.length > 0 ? rows[rows.length - 1]!.id : after,
  };
}

export const mailboxRoutes: Route[] = [authed("POST", "/api/to-device", send), authed("GET", "/api/to-device", fetchPage)];
