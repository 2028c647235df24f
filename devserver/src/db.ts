// The service's storage: one SQLite file in the data folder.
//
// The schema grows by appending steps to MIGRATIONS; the file's user_version
// records how many have run, so an existing data folder is upgraded in place
// and a step never runs twice.

import Database from "better-sqlite3";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { MEDIA_MIGRATION } from "./media.js";
import { CHAT_MESSAGES_MIGRATION } from "./message_schema.js";
import { SPACES_MIGRATION } from "./space_schema.js";

export type Db = Database.Database;

export const DB_FILE = "devserver.sqlite3";

const MIGRATIONS: string[] = [
  // 1: accounts and sign-in sessions
  `
  CREATE TABLE users (
    id            TEXT PRIMARY KEY,
    email         TEXT UNIQUE COLLATE NOCASE,
    password_hash TEXT,
    display_name  TEXT NOT NULL,
    handle        TEXT UNIQUE COLLATE NOCASE,
    about         TEXT NOT NULL DEFAULT '',
    avatar_url    TEXT,
    phone         TEXT UNIQUE,
    status_emoji  TEXT,
    status_text   TEXT,
    status_until  TEXT,
    quiet_hours   TEXT,
    keep_archived INTEGER NOT NULL DEFAULT 0,
    merged_ids    TEXT NOT NULL DEFAULT '[]',
    calls_seen_at TEXT,
    created_at    TEXT NOT NULL
  );
  CREATE TABLE sessions (
    id           TEXT PRIMARY KEY,
    user_id      TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    token_hash   TEXT NOT NULL UNIQUE,
    kind         TEXT NOT NULL,
    user_agent   TEXT,
    created_at   TEXT NOT NULL,
    last_used_at TEXT NOT NULL
  );
  CREATE INDEX sessions_user ON sessions(user_id);
  `,
  // 2: devices: device records, the device each session registered, one-time
  // keys, the signing state other devices read, and the to-device mailbox
  `
  CREATE TABLE devices (
    id           TEXT PRIMARY KEY,
    user_id      TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    name         TEXT NOT NULL,
    platform     TEXT NOT NULL,
    curve25519   TEXT NOT NULL,
    ed25519      TEXT NOT NULL,
    fallback_key TEXT,
    created_at   TEXT NOT NULL,
    last_seen_at TEXT NOT NULL
  );
  CREATE INDEX devices_user ON devices(user_id);
  CREATE TABLE session_devices (
    session_id TEXT PRIMARY KEY REFERENCES sessions(id) ON DELETE CASCADE,
    device_id  TEXT NOT NULL REFERENCES devices(id) ON DELETE CASCADE
  );
  CREATE TABLE one_time_keys (
    device_id  TEXT NOT NULL REFERENCES devices(id) ON DELETE CASCADE,
    key_id     TEXT NOT NULL,
    signed_key TEXT NOT NULL,
    PRIMARY KEY (device_id, key_id)
  );
  CREATE TABLE signing_keys (
    user_id    TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
    public_key TEXT NOT NULL
  );
  CREATE TABLE device_signatures (
    device_id TEXT PRIMARY KEY REFERENCES devices(id) ON DELETE CASCADE,
    signature TEXT NOT NULL
  );
  CREATE TABLE to_device (
    id               INTEGER PRIMARY KEY AUTOINCREMENT,
    recipient_device TEXT NOT NULL REFERENCES devices(id) ON DELETE CASCADE,
    sender_user_id   TEXT NOT NULL,
    sender_device_id TEXT NOT NULL,
    content          TEXT NOT NULL
  );
  CREATE INDEX to_device_recipient ON to_device(recipient_device, id);
  `,
  // 3: chats with their members' read and delivered marks (realtime catch-up, delivery acknowledgements)
  `
  CREATE TABLE chats (
    id              TEXT PRIMARY KEY,
    kind            TEXT NOT NULL,
    title           TEXT,
    last_seq        INTEGER NOT NULL DEFAULT 0,
    last_message_at TEXT,
    created_at      TEXT NOT NULL
  );
  CREATE TABLE chat_members (
    chat_id       TEXT NOT NULL REFERENCES chats(id) ON DELETE CASCADE,
    user_id       TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    role          TEXT NOT NULL,
    read_seq      INTEGER NOT NULL DEFAULT 0,
    delivered_seq INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (chat_id, user_id)
  );
  CREATE INDEX chat_members_user ON chat_members(user_id);
  `,
  // 4: sign-in steps (second factor, phone PIN, e-mail verification) and account settings
  `
  ALTER TABLE users ADD COLUMN email_verified INTEGER NOT NULL DEFAULT 1;
  ALTER TABLE users ADD COLUMN mfa_enabled INTEGER NOT NULL DEFAULT 0;
  ALTER TABLE users ADD COLUMN pin_hash TEXT;
  ALTER TABLE users ADD COLUMN recovery_email TEXT;
  ALTER TABLE users ADD COLUMN privacy TEXT NOT NULL DEFAULT '{}';
  CREATE TABLE one_time_tokens (
    token_hash TEXT PRIMARY KEY,
    kind       TEXT NOT NULL,
    user_id    TEXT REFERENCES users(id) ON DELETE CASCADE,
    data       TEXT NOT NULL DEFAULT '{}',
    attempts   INTEGER NOT NULL DEFAULT 0,
    expires_at INTEGER NOT NULL
  );
  `,
  // 5: (reserved)
  ``,
  // 6: chat details, invites, stored messages, per-user hiding and clearing, and the history of marks
  CHAT_MESSAGES_MIGRATION,
  // 7: the record of each uploaded attachment (its bytes live in storage/)
  MEDIA_MIGRATION,
  // 8: spaces, their channels, guest links, shared channels and workflows
  SPACES_MIGRATION,
];

/** Opens (creating if needed) the database in `dataDir` and brings its schema up to date. */
export function openDb(dataDir: string): Db {
  mkdirSync(dataDir, { recursive: true });
  const db = new Database(join(dataDir, DB_FILE));
  db.pragma("journal_mode = WAL");
  db.pragma("synchronous = NORMAL");
  db.pragma("foreign_keys = ON");
  db.pragma("busy_timeout = 5000");
  migrate(db);
  return db;
}

function migrate(db: Db) {
  const current = db.pragma("user_version", { simple: true }) as number;
  if (current > MIGRATIONS.length) {
    throw new Error(`the data folder was written by a newer devserver (schema ${current}); use another --data folder`);
  }
  for (let i = current; i < MIGRATIONS.length; i++) {
    db.transaction(() => {
      db.exec(MIGRATIONS[i]!);
      db.pragma(`user_version = ${i + 1}`);
    })();
  }
}

export const nowIso = () => new Date().toISOString();
