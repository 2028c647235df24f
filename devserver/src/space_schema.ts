// Tables of spaces: the spaces with their members (role, when they joined,
// their notification setting for the space), the channel columns of chats
// (home space, private, everyone-joins, share link), the spaces a channel is
// shared into, guest links, and workflows with the people waiting to be
// welcomed and the runs their owner's devices prepared.

export const SPACES_MIGRATION = `
  CREATE TABLE spaces (
    id          TEXT PRIMARY KEY,
    name        TEXT NOT NULL,
    about       TEXT NOT NULL DEFAULT '',
    avatar_url  TEXT,
    invite_code TEXT UNIQUE,
    apps        TEXT NOT NULL DEFAULT '{}',
    created_at  TEXT NOT NULL
  );
  CREATE TABLE space_members (
    space_id      TEXT NOT NULL REFERENCES spaces(id) ON DELETE CASCADE,
    user_id       TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    role          TEXT NOT NULL,
    joined_at     TEXT NOT NULL,
    muted_until   TEXT,
    mentions_only INTEGER NOT NULL DEFAULT 1,
    PRIMARY KEY (space_id, user_id)
  );
  CREATE INDEX space_members_user ON space_members(user_id);
  ALTER TABLE chats ADD COLUMN space_id TEXT REFERENCES spaces(id) ON DELETE CASCADE;
  ALTER TABLE chats ADD COLUMN private INTEGER NOT NULL DEFAULT 0;
  ALTER TABLE chats ADD COLUMN auto_join INTEGER NOT NULL DEFAULT 0;
  ALTER TABLE chats ADD COLUMN share_code TEXT;
  CREATE UNIQUE INDEX chats_share_code ON chats(share_code) WHERE share_code IS NOT NULL;
  CREATE INDEX chats_space ON chats(space_id);
  CREATE TABLE channel_shares (
    chat_id   TEXT NOT NULL REFERENCES chats(id) ON DELETE CASCADE,
    space_id  TEXT NOT NULL REFERENCES spaces(id) ON DELETE CASCADE,
    shared_at TEXT NOT NULL,
    PRIMARY KEY (chat_id, space_id)
  );
  CREATE INDEX channel_shares_space ON channel_shares(space_id);
  CREATE TABLE guest_invites (
    code        TEXT PRIMARY KEY,
    space_id    TEXT NOT NULL REFERENCES spaces(id) ON DELETE CASCADE,
    channel_ids TEXT NOT NULL,
    created_at  TEXT NOT NULL
  );
  CREATE TABLE workflows (
    id              TEXT PRIMARY KEY,
    space_id        TEXT NOT NULL REFERENCES spaces(id) ON DELETE CASCADE,
    chat_id         TEXT NOT NULL REFERENCES chats(id) ON DELETE CASCADE,
    name            TEXT NOT NULL,
    kind            TEXT NOT NULL,
    owner_id        TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    definition      TEXT NOT NULL,
    repeat          TEXT,
    weekday         INTEGER,
    minute          INTEGER,
    tz              TEXT,
    paused          INTEGER NOT NULL DEFAULT 0,
    problem         INTEGER NOT NULL DEFAULT 0,
    replace_runs    INTEGER NOT NULL DEFAULT 0,
    queued_until    TEXT,
    announced_until TEXT,
    last_run_at     TEXT,
    created_at      TEXT NOT NULL,
    updated_at      TEXT NOT NULL
  );
  CREATE INDEX workflows_space ON workflows(space_id);
  CREATE INDEX workflows_owner ON workflows(owner_id);
  CREATE TABLE workflow_waiting (
    workflow_id TEXT NOT NULL REFERENCES workflows(id) ON DELETE CASCADE,
    user_id     TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    since       TEXT NOT NULL,
    PRIMARY KEY (workflow_id, user_id)
  );
  CREATE TABLE workflow_runs (
    workflow_id TEXT NOT NULL REFERENCES workflows(id) ON DELETE CASCADE,
    send_at     TEXT NOT NULL,
    client_id   TEXT NOT NULL,
    envelope    TEXT NOT NULL,
    device_id   TEXT,
    PRIMARY KEY (workflow_id, send_at)
  );
  CREATE INDEX workflow_runs_due ON workflow_runs(send_at);
`;
