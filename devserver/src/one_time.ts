// Short-lived tokens of the sign-in steps (phone code, second factor, PIN,
// e-mail links). Like session tokens only their SHA-256 is stored; a token
// dies when used, when it expires, or after too many wrong answers.

import { createHash, randomBytes, randomInt } from "node:crypto";
import type { Db } from "./db.js";
import { badRequest, HttpError } from "./http.js";

export type TokenKind = "phone_start" | "mfa" | "pin" | "verify_email" | "password_reset" | "pin_reset" | "phone_change";

export interface OneTime {
  userId: string | null;
  data: Record<string, unknown>;
}

/** Wrong answers a token takes before it dies. */
export const MAX_ATTEMPTS = 5;

const hash = (token: string) => createHash("sha256").update(token, "utf8").digest("hex");

export const newCode = () => String(randomInt(0, 1_000_000)).padStart(6, "0");

export function issueToken(db: Db, kind: TokenKind, userId: string | null, data: Record<string, unknown>, lifetimeMs: number): string {
  const token = randomBytes(24).toString("base64url");
  db.prepare("DELETE FROM one_time_tokens WHERE expires_at < ?").run(Date.now());
  db.prepare("INSERT INTO one_time_tokens (token_hash, kind, user_id, data, expires_at) VALUES (?, ?, ?, ?, ?)").run(
    hash(token),
    kind,
    userId,
    JSON.stringify(data),
    Date.now() + lifetimeMs,
  );
  return token;
}

export const expiredLink = () => badRequest("This link has expired or was already used.", "expired");

/**
 * Checks a token's answer: `check` returns whether the answer (code, PIN) is
 * right. A right answer uses the token up; a wrong one counts against it and
 * raises `wrong`. An unknown or expired token raises `expired`.
 */
export function useToken(
  db: Db,
  kind: TokenKind,
  token: string,
  check: (entry: OneTime) => boolean,
  wrong: () => HttpError,
  expired: () => HttpError = expiredLink,
): OneTime {
  const row = db
    .prepare("SELECT user_id, data, attempts FROM one_time_tokens WHERE token_hash = ? AND kind = ? AND expires_at >= ?")
    .get(hash(token), kind, Date.now()) as { user_id: string | null; data: string; attempts: number } | undefined;
  if (!row) throw expired();
  const entry: OneTime = { userId: row.user_id, data: JSON.parse(row.data) as Record<string, unknown> };
  if (check(entry)) {
    db.prepare("DELETE FROM one_time_tokens WHERE token_hash = ?").run(hash(token));
    return entry;
  }
  if (row.attempts + 1 >= MAX_ATTEMPTS) db.prepare("DELETE FROM one_time_tokens WHERE token_hash = ?").run(hash(token));
  else db.prepare("UPDATE one_time_tokens SET attempts = attempts + 1 WHERE token_hash = ?").run(hash(token));
  throw wrong();
}

/** Reads a token without using it (the PIN recovery reads the PIN step's token). */
export function peekToken(db: Db, kind: TokenKind, token: string): OneTime | undefined {
  const row = db
    .prepare("SELECT user_id, data FROM one_time_tokens WHERE token_hash = ? AND kind = ? AND expires_at >= ?")
    .get(hash(token), kind, Date.now()) as { user_id: string | null; data: string } | undefined;
  return row && { userId: row.user_id, data: JSON.parse(row.data) as Record<string, unknown> };
}
