// Passwords, bearer tokens and sign-in sessions.
//
// Tokens are 32 random bytes in base64url; only their SHA-256 is stored, so a
// copy of the data folder cannot be used to sign in as anyone.

import { createHash, randomBytes, randomUUID, scrypt, timingSafeEqual } from "node:crypto";
import type { IncomingMessage } from "node:http";
import type { Db } from "./db.js";
import { nowIso } from "./db.js";
import {
  authed,
  bodyObject,
  HttpError,
  optionalString,
  requireString,
  route,
  type Route,
} from "./http.js";
import { userByEmail, userRecord, type UserRow } from "./users.js";
import { secondFactorStep } from "./sign_in_steps.js";

// ---- Passwords -------------------------------------------------------------

const SCRYPT = { N: 16384, r: 8, p: 1, keyLength: 32 };

function scryptAsync(password: string, salt: Buffer, N: number, r: number, p: number, len: number): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    scrypt(password, salt, len, { N, r, p, maxmem: 64 * 1024 * 1024 }, (err, key) => (err ? reject(err) : resolve(key)));
  });
}

/** Stored form: "scrypt$N$r$p$<salt b64>$<key b64>", so the cost can change without breaking old hashes. */
export async function hashPassword(password: string): Promise<string> {
  const salt = randomBytes(16);
  const key = await scryptAsync(password, salt, SCRYPT.N, SCRYPT.r, SCRYPT.p, SCRYPT.keyLength);
  return ["scrypt", SCRYPT.N, SCRYPT.r, SCRYPT.p, salt.toString("base64"), key.toString("base64")].join("$");
}

export async function verifyPassword(password: string, stored: string): Promise<boolean> {
  const parts = stored.split("$");
  if (parts.length !== 6 || parts[0] !== "scrypt") return false;
  const [N, r, p] = parts.slice(1, 4).map(Number) as [number, number, number];
  const salt = Buffer.from(parts[4]!, "base64");
  const expected = Buffer.from(parts[5]!, "base64");
  if (!Number.isInteger(N) || !Number.isInteger(r) || !Number.isInteger(p) || expected.length === 0) return false;
  try {
    const key = await scryptAsync(password, salt, N, r, p, expected.length);
    return timingSafeEqual(key, expected);
  } catch {
    // Parameters scrypt refuses (cost not a power of two, over the memory cap).
    return false;
  }
}

// A fixed hash to check against when the address is unknown, so a wrong
// address takes as long as a wrong password.
let decoyHash: Promise<string> | undefined;
const decoy = () => (decoyHash ??= hashPassword(randomBytes(16).toString("hex")));

// ---- Sessions --------------------------------------------------------------

export interface Session {
  id: string;
  kind: string;
  user: UserRow;
}

const hashToken = (token: string) => createHash("sha256").update(token, "utf8").digest("hex");

export function createSession(db: Db, userId: string, kind: string, userAgent: string | undefined): string {
  const token = randomBytes(32).toString("base64url");
  const now = nowIso();
  db.prepare(
    `INSERT INTO sessions (id, user_id, token_hash, kind, user_agent, created_at, last_used_at)
     VALUES (?, ?, ?, ?, ?, ?, ?)`,
  ).run(randomUUID(), userId, hashToken(token), kind, userAgent ?? null, now, now);
  return token;
}

/** The session a token belongs to, or undefined for an unknown or revoked token. */
export function sessionForToken(db: Db, token: unknown): Session | undefined {
  if (typeof token !== "string" || token.length === 0 || token.length > 512) return undefined;
  const row = db
    .prepare(
      `SELECT s.id AS session_id, s.kind AS session_kind, u.*
         FROM sessions s JOIN users u ON u.id = s.user_id
        WHERE s.token_hash = ?`,
    )
    .get(hashToken(token)) as (UserRow & { session_id: string; session_kind: string }) | undefined;
  if (!row) return undefined;
  const { session_id, session_kind, ...user } = row;
  return { id: session_id, kind: session_kind, user };
}

export function touchSession(db: Db, sessionId: string) {
  db.prepare("UPDATE sessions SET last_used_at = ? WHERE id = ?").run(nowIso(), sessionId);
}

export function deleteSession(db: Db, sessionId: string) {
  db.prepare("DELETE FROM sessions WHERE id = ?").run(sessionId);
}

/** The bearer token of a request, when the Authorization header carries one. */
export function bearerToken(req: IncomingMessage): string | undefined {
  const header = req.headers.authorization;
  if (typeof header !== "string") return undefined;
  const m = /^Bearer[ \t]+([^\s]+)[ \t]*$/i.exec(header);
  return m ? m[1] : undefined;
}

// ---- Endpoints -------------------------------------------------------------

const wrongCredentials = () =>
  new HttpError(401, "The email or password is not right.", { code: "invalid_credentials" });

/** The sign-in answer for a finished sign-in. */
export function signedIn(db: Db, user: UserRow, client: string | undefined, req: IncomingMessage, newAccount = false) {
  const kind = client === "native" ? "native" : "web";
  const agent = req.headers["user-agent"]?.slice(0, 512);
  const token = createSession(db, user.id, kind, agent);
  return {
    token,
    user: userRecord(user),
    new_account: newAccount,
    mfa_required: false,
    pin_required: false,
  };
}

export const authRoutes: Route[] = [
  route("POST", "/auth/password/login", async (ctx) => {
    const body = bodyObject(ctx);
    const email = requireString(body, "email", { max: 320 });
    const password = requireString(body, "password", { max: 1024, allowEmpty: true });
    const client = optionalString(body, "client", 32);
    const user = userByEmail(ctx.app.db, email);
    if (!user || user.password_hash === null) {
      await verifyPassword(password, await decoy());
      throw wrongCredentials();
    }
    if (!(await verifyPassword(password, user.password_hash))) throw wrongCredentials();
    if (user.email_verified === 0) throw new HttpError(403, "verify_email", { code: "verify_email" });
    if (user.mfa_enabled !== 0) return secondFactorStep(ctx.app, user);
    return signedIn(ctx.app.db, user, client, ctx.req);
  }),

  authed("POST", "/auth/logout", (ctx) => {
    deleteSession(ctx.app.db, ctx.session.id);
    ctx.app.realtime.dropSession(ctx.session.id);
  }),
];
