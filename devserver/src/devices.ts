// Devices and their keys: registration bound to the sign-in session, one-time
// and fallback key publication and claiming, device lists and the signing
// state other devices read.

import { createPublicKey, randomUUID, verify } from "node:crypto";
import { toCircle } from "./contacts_circle.js";
import type { Db } from "./db.js";
import { nowIso } from "./db.js";
import { authed, badRequest, bodyObject, HttpError, type AuthedContext, type Route } from "./http.js";

const PLATFORMS = new Set(["web", "desktop", "ios", "android"]);
/** One batch is 50; a device never needs more than twice that waiting. */
const MAX_KEYS_PER_UPLOAD = 100;
const MAX_KEYS_PER_DEVICE = 200;
const MAX_CLAIM = 100;

interface DeviceRow {
  id: string;
  user_id: string;
  name: string;
  platform: string;
  curve25519: string;
  ed25519: string;
  fallback_key: string | null;
  created_at: string;
  last_seen_at: string;
}

const badKeys = () => badRequest("The device keys are not valid.", "bad_keys");
const noDevice = () => new HttpError(404, "This device is not registered.", { code: "no_device" });

/** Unpadded standard base64 of exactly `bytes` bytes. */
function isKey(value: unknown, bytes: number): value is string {
  if (typeof value !== "string" || !/^[A-Za-z0-9+/]+$/.test(value)) return false;
  return value.length === Math.ceil((bytes * 4) / 3) && Buffer.from(value, "base64").length === bytes;
}

function ed25519Verifies(publicKey: string, message: string, signature: string): boolean {
  const spki = Buffer.concat([Buffer.from("302a300506032b6570032100", "hex"), Buffer.from(publicKey, "base64")]);
  try {
    const key = createPublicKey({ key: spki, format: "der", type: "spki" });
    return verify(null, Buffer.from(message, "utf8"), key, Buffer.from(signature, "base64"));
  } catch {
    return false;
  }
}

/** A signed key text {"key", "signature"} whose signature the device's Ed25519 key made. */
function checkSignedKey(text: unknown, ed25519: string): string {
  if (typeof text !== "string" || text.length > 1000) throw badKeys();
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw badKeys();
  }
  const fields = parsed !== null && typeof parsed === "object" ? (parsed as Record<string, unknown>) : {};
  if (!isKey(fields["key"], 32) || !isKey(fields["signature"], 64)) throw badKeys();
  if (!ed25519Verifies(ed25519, fields["key"], fields["signature"])) throw badKeys();
  return text;
}

function checkKeyMap(value: unknown, ed25519: string): Array<[string, string]> {
  if (value === null || typeof value !== "object" || Array.isArray(value)) throw badKeys();
  const entries = Object.entries(value as Record<string, unknown>);
  if (entries.length > MAX_KEYS_PER_UPLOAD) throw badKeys();
  return entries.map(([id, text]) => {
    if (id.length === 0 || id.length > 64) throw badKeys();
    return [id, checkSignedKey(text, ed25519)];
  });
}

function boundDevice(db: Db, sessionId: string): DeviceRow | undefined {
  return db
    .prepare("SELECT d.* FROM devices d JOIN session_devices s ON s.device_id = d.id WHERE s.session_id = ?")
    .get(sessionId) as DeviceRow | undefined;
}

function keyCount(db: Db, deviceId: string): number {
  return (db.prepare("SELECT COUNT(*) AS n FROM one_time_keys WHERE device_id = ?").get(deviceId) as { n: number }).n;
}

function addKeys(db: Db, deviceId: string, keys: Array<[string, string]>) {
  if (keyCount(db, deviceId) + keys.length > MAX_KEYS_PER_DEVICE) throw badRequest("Too many one-time keys.", "too_many_keys");
  const insert = db.prepare("INSERT OR REPLACE INTO one_time_keys (device_id, key_id, signed_key) VALUES (?, ?, ?)");
  for (const [id, text] of keys) insert.run(deviceId, id, text);
}

async function deviceRecords(ctx: AuthedContext, rows: DeviceRow[]) {
  const sockets = rows.length === 0 ? [] : await ctx.app.realtime.socketsOf(rows[0]!.user_id);
  const bound = ctx.app.db.prepare("SELECT session_id FROM session_devices WHERE device_id = ?");
  return rows.map((row) => {
    const sessions = new Set((bound.all(row.id) as Array<{ session_id: string }>).map((s) => s.session_id));
    return {
      id: row.id,
      user_id: row.user_id,
      name: row.name,
      platform: row.platform,
      curve25519: row.curve25519,
      ed25519: row.ed25519,
      created_at: row.created_at,
      last_seen_at: row.last_seen_at,
      online: sockets.some((s) => sessions.has(s.sessionId)),
    };
  });
}

function register(ctx: AuthedContext) {
  const body = bodyObject(ctx);
  const { name, platform, curve25519, ed25519 } = body;
  if (typeof name !== "string" || name.length > 100) throw badRequest("The device name is not valid.", "bad_field");
  if (typeof platform !== "string" || !PLATFORMS.has(platform)) throw badRequest("The platform is not valid.", "bad_field");
  if (!isKey(curve25519, 32) || !isKey(ed25519, 32)) throw badKeys();
  const keys = checkKeyMap(body["one_time_keys"], ed25519);
  const fallback = body["fallback_key"] === null || body["fallback_key"] === undefined ? null : checkSignedKey(body["fallback_key"], ed25519);
  const db = ctx.app.db;
  const id = randomUUID();
  const now = nowIso();
  db.transaction(() => {
    // A session has one device: registering again replaces it.
    const previous = boundDevice(db, ctx.session.id);
    if (previous) db.prepare("DELETE FROM devices WHERE id = ?").run(previous.id);
    db.prepare(
      `INSERT INTO devices (id, user_id, name, platform, curve25519, ed25519, fallback_key, created_at, last_seen_at)
       VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`,
    ).run(id, ctx.session.user.id, name, platform, curve25519, ed25519, fallback, now, now);
    db.prepare("INSERT OR REPLACE INTO session_devices (session_id, device_id) VALUES (?, ?)").run(ctx.session.id, id);
    addKeys(db, id, keys);
  })();
  toCircle(ctx.app, ctx.session.user.id, "devices.changed", { user_id: ctx.session.user.id });
  const row = db.prepare("SELECT * FROM devices WHERE id = ?").get(id) as DeviceRow;
  return deviceRecords(ctx, [row]).then((records) => records[0]);
}

function claim(ctx: AuthedContext) {
  const ids = bodyObject(ctx)["device_ids"];
  if (!Array.isArray(ids) || ids.length > MAX_CLAIM || !ids.every((id) => typeof id === "string")) {
    throw badRequest("The field device_ids must be a list of device ids.", "bad_field");
  }
  const db = ctx.app.db;
  const claimed: Record<string, { key: string }> = {};
  db.transaction(() => {
    for (const id of new Set(ids as string[])) {
      const device = db.prepare("SELECT * FROM devices WHERE id = ?").get(id) as DeviceRow | undefined;
      if (!device) continue;
      const key = db
        .prepare("SELECT rowid, signed_key FROM one_time_keys WHERE device_id = ? ORDER BY rowid LIMIT 1")
        .get(id) as { rowid: number; signed_key: string } | undefined;
      if (key) {
        db.prepare("DELETE FROM one_time_keys WHERE rowid = ?").run(key.rowid);
        claimed[id] = { key: key.signed_key };
      } else if (device.fallback_key !== null) {
        // The fallback key is handed out again and again until replaced.
        claimed[id] = { key: device.fallback_key };
      }
    }
  })();
  return claimed;
}

export const deviceRoutes: Route[] = [
  authed("POST", "/api/devices", register),

  authed("GET", "/api/devices/me", async (ctx) => {
    const device = boundDevice(ctx.app.db, ctx.session.id);
    if (!device) return { device: null, one_time_key_count: 0 };
    ctx.app.db.prepare("UPDATE devices SET last_seen_at = ? WHERE id = ?").run(nowIso(), device.id);
    const [record] = await deviceRecords(ctx, [{ ...device, last_seen_at: nowIso() }]);
    return { device: record, one_time_key_count: keyCount(ctx.app.db, device.id) };
  }),

  authed("POST", "/api/devices/keys", (ctx) => {
    const device = boundDevice(ctx.app.db, ctx.session.id);
    if (!device) throw noDevice();
    const keys = checkKeyMap(bodyObject(ctx)["one_time_keys"], device.ed25519);
    ctx.app.db.transaction(() => addKeys(ctx.app.db, device.id, keys))();
  }),

  authed("DELETE", "/api/devices/{device}", (ctx) => {
    const removed = ctx.app.db
      .prepare("DELETE FROM devices WHERE id = ? AND user_id = ?")
      .run(ctx.params["device"], ctx.session.user.id);
    if (removed.changes === 0) throw noDevice();
    toCircle(ctx.app, ctx.session.user.id, "devices.changed", { user_id: ctx.session.user.id });
  }),

  authed("GET", "/api/users/{user}/devices", (ctx) => {
    const rows = ctx.app.db
      .prepare("SELECT * FROM devices WHERE user_id = ? ORDER BY created_at, id")
      .all(ctx.params["user"]) as DeviceRow[];
    return deviceRecords(ctx, rows);
  }),

  authed("GET", "/api/users/{user}/signing", (ctx) => {
    const db = ctx.app.db;
    const user = ctx.params["user"];
    const key = db.prepare("SELECT public_key FROM signing_keys WHERE user_id = ?").get(user) as
      | { public_key: string }
      | undefined;
    const signatures = db
      .prepare(
        `SELECT s.device_id, s.signature FROM device_signatures s JOIN devices d ON d.id = s.device_id
          WHERE d.user_id = ? ORDER BY s.device_id`,
      )
      .all(user) as Array<{ device_id: string; signature: string }>;
    return {
      key: key?.public_key ?? null,
      signatures: Object.fromEntries(signatures.map((s) => [s.device_id, s.signature])),
      pending: [],
    };
  }),

  authed("POST", "/api/keys/claim", claim),
];
