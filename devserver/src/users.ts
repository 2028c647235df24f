// Accounts: the stored row, the user record the client reads, and /api/me.

import { randomUUID } from "node:crypto";
import type { Db } from "./db.js";
import { nowIso } from "./db.js";
import { authed, type Route } from "./http.js";

export interface UserRow {
  id: string;
  email: string | null;
  password_hash: string | null;
  display_name: string;
  handle: string | null;
  about: string;
  avatar_url: string | null;
  phone: string | null;
  status_emoji: string | null;
  status_text: string | null;
  status_until: string | null;
  quiet_hours: string | null;
  keep_archived: number;
  merged_ids: string;
  calls_seen_at: string | null;
  created_at: string;
  email_verified: number;
  mfa_enabled: number;
  pin_hash: string | null;
  recovery_email: string | null;
  privacy: string;
}

/** The user record as the client reads it about the signed-in user. */
export interface UserRecord {
  id: string;
  display_name: string;
  handle: string | null;
  about: string;
  avatar_url: string | null;
  phone: string | null;
  email: string | null;
  status_emoji: string | null;
  status_text: string | null;
  status_until: string | null;
  quiet_hours: unknown;
  keep_archived: boolean;
  merged_ids: string[];
  calls_seen_at: string | null;
}

export function userRecord(row: UserRow): UserRecord {
  return {
    id: row.id,
    display_name: row.display_name,
    handle: row.handle,
    about: row.about,
    avatar_url: row.avatar_url,
    phone: row.phone,
    email: row.email,
    status_emoji: row.status_emoji,
    status_text: row.status_text,
    status_until: row.status_until,
    quiet_hours: parseJson(row.quiet_hours, null),
    keep_archived: row.keep_archived !== 0,
    merged_ids: parseJson(row.merged_ids, []) as string[],
    calls_seen_at: row.calls_seen_at,
  };
}

function parseJson(text: string | null, fallback: unknown): unknown {
  if (text === null) return fallback;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return fallback;
  }
}

export function userById(db: Db, id: string): UserRow | undefined {
  return db.prepare("SELECT * FROM users WHERE id = ?").get(id) as UserRow | undefined;
}

export function userByEmail(db: Db, email: string): UserRow | undefined {
  return db.prepare("SELECT * FROM users WHERE email = ?").get(email.trim()) as UserRow | undefined;
}

export interface NewUser {
  email: string | null;
  passwordHash: string | null;
  displayName: string;
  handle: string | null;
  phone?: string;
  emailVerified?: boolean;
  mfaEnabled?: boolean;
}

export function insertUser(db: Db, u: NewUser): UserRow {
  const id = randomUUID();
  db.prepare(
    `INSERT INTO users (id, email, password_hash, display_name, handle, phone, email_verified, mfa_enabled, created_at)
     VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`,
  ).run(id, u.email, u.passwordHash, u.displayName, u.handle, u.phone ?? null, u.emailVerified === false ? 0 : 1,
    u.mfaEnabled === true ? 1 : 0, nowIso());
  return userById(db, id)!;
}

export const userRoutes: Route[] = [
  authed("GET", "/api/me", (ctx) => userRecord(ctx.session.user)),
];
