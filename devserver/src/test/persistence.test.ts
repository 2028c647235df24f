import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { it } from "node:test";
import Database from "better-sqlite3";
import { DB_FILE } from "../db.js";
import { DEMO_ACCOUNTS } from "../seed.js";
import { call, DEMO_A, DEMO_B, signIn, startTestServer, tempDir } from "./helpers.js";

it("keeps accounts and sessions across a restart without seeding twice", async () => {
  const dir = tempDir();
  try {
    const first = await startTestServer(dir.path);
    const a = await signIn(first, DEMO_A);
    const b = await signIn(first, DEMO_B);
    const hashes = first.app.db.prepare("SELECT id, password_hash FROM users ORDER BY id").all();
    await first.close();

    const db = new Database(join(dir.path, DB_FILE), { readonly: true });
    assert.equal(db.pragma("journal_mode", { simple: true }), "wal");
    db.close();

    const second = await startTestServer(dir.path);
    try {
      // Same rows, same password hashes: the seed left the existing accounts alone.
      assert.deepEqual(second.app.db.prepare("SELECT id, password_hash FROM users ORDER BY id").all(), hashes);
      assert.equal(hashes.length, DEMO_ACCOUNTS.length);

      const me = await call(second, "GET", "/api/me", { token: a.token });
      assert.equal(me.status, 200);
      assert.equal(me.json.id, a.user.id);
      assert.equal((await signIn(second, DEMO_B)).user.id, b.user.id);
    } finally {
      await second.close();
    }
  } finally {
    dir.remove();
  }
});

it("adds a demo account that went missing and keeps the other", async () => {
  const dir = tempDir();
  try {
    const first = await startTestServer(dir.path);
    const a = await signIn(first, DEMO_A);
    first.app.db.prepare("DELETE FROM users WHERE email = ?").run(DEMO_B);
    await first.close();

    const second = await startTestServer(dir.path);
    try {
      assert.equal((await signIn(second, DEMO_A)).user.id, a.user.id);
      assert.equal((await signIn(second, DEMO_B)).user.email, DEMO_B);
      assert.equal((second.app.db.prepare("SELECT count(*) AS n FROM users").get() as { n: number }).n, DEMO_ACCOUNTS.length);
    } finally {
      await second.close();
    }
  } finally {
    dir.remove();
  }
});

it("creates a missing data folder, nested", async () => {
  const dir = tempDir();
  try {
    const nested = join(dir.path, "a", "b");
    const server = await startTestServer(nested);
    await server.close();
    assert.ok(existsSync(join(nested, DB_FILE)));
  } finally {
    dir.remove();
  }
});
