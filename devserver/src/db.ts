// The service's storage: one SQLite file in the data folder.
//
// The schema grows by appending steps to MIGRATIONS; the file's user_version
// records how many have run, so an existing data folder is upgraded in place
// and a step never runs twice.

import Database from "better-sqlite3";
import { mkdirSync } from "node:fs";
import { join } from "node:path";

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
  // 2: sign-in steps (second factor, phone PIN, e-mail verification) and account settings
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
