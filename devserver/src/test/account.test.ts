import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { call, DEMO_A, DEMO_B, signIn, startTestServer, type TestServer } from "./helpers.js";

describe("account settings", () => {
  let server: TestServer;
  let token: string;
  before(async () => {
    server = await startTestServer();
    token = (await signIn(server, DEMO_A)).token;
  });
  after(() => server.dispose());

  it("refuses bad settings with the error body", async () => {
    const cases: Array<[string, string, unknown, number, string]> = [
      ["PATCH", "/api/me", { handle: "No Spaces" }, 422, "bad_handle"],
      ["PATCH", "/api/me", { handle: "demo-b" }, 422, "bad_handle"],
      ["PATCH", "/api/me", { display_name: "  " }, 422, "bad_name"],
      ["PATCH", "/api/me/privacy", { last_seen_visibility: "friends" }, 400, "bad_field"],
      ["PATCH", "/api/me/privacy", { read_receipts: "yes" }, 400, "bad_field"],
      ["PATCH", "/api/me/privacy", { unknown_key: "everyone" }, 400, "bad_field"],
      ["PUT", "/api/me/status", { emoji: "", text: " ", until: null }, 400, "empty_status"],
      ["PUT", "/api/me/status", { emoji: "", text: "x".repeat(101), until: null }, 400, "bad_field"],
      ["PUT", "/api/me/status", { emoji: "", text: "busy", until: "soon" }, 400, "bad_field"],
      ["PUT", "/api/me/quiet-hours", { start: 1320, end: 420, days: 0 }, 400, "bad_field"],
      ["PUT", "/api/me/quiet-hours", { start: 1440, end: 420, days: 127 }, 400, "bad_field"],
      ["PUT", "/api/account/phone/pin", { pin: "12a456" }, 400, "bad_pin"],
      ["DELETE", "/api/me/sessions/not-a-session", undefined, 404, "not_found"],
      ["DELETE", "/api/me", { confirm: "delete" }, 400, "confirm_required"],
    ];
    for (const [method, path, body, status, code] of cases) {
      const res = await call(server, method, path, { token, ...(body === undefined ? {} : { body }) });
      assert.equal(res.status, status, `${method} ${path} ${JSON.stringify(body)}`);
      assert.equal(res.json.error, code, `${method} ${path}`);
    }
  });

  it("changes the profile, privacy, status and quiet hours", async () => {
    const me = await call(server, "PATCH", "/api/me", { token, body: { display_name: " Ada ", handle: " Ada_1 " } });
    assert.deepEqual([me.json.display_name, me.json.handle], ["Ada", "ada_1"]);
    const privacy = await call(server, "PATCH", "/api/me/privacy", { token, body: { groups_add: "contacts" } });
    assert.equal(privacy.json.groups_add, "contacts");
    assert.equal((await call(server, "GET", "/api/me/privacy", { token })).json.groups_add, "contacts");
    const until = new Date(Date.now() + 3_600_000).toISOString();
    const status = await call(server, "PUT", "/api/me/status", { token, body: { emoji: "🏖", text: "", until } });
    assert.deepEqual([status.json.status_emoji, status.json.status_text, status.json.status_until], ["🏖", null, until]);
    assert.equal((await call(server, "DELETE", "/api/me/status", { token })).json.status_emoji, null);
    const quiet = await call(server, "PUT", "/api/me/quiet-hours", { token, body: { start: 1320, end: 420, tz: "Europe/Oslo", days: 127 } });
    assert.deepEqual(quiet.json.quiet_hours, { start: 1320, end: 420, tz: "Europe/Oslo", days: 127, mentions: false });
    assert.equal((await call(server, "DELETE", "/api/me/quiet-hours", { token })).json.quiet_hours, null);
  });

  it("tells the user's devices and chat partners of a profile change, and shows others what privacy allows", async () => {
    const a = await signIn(server, DEMO_A);
    const b = await signIn(server, DEMO_B);
    const heard: Array<[string, string, unknown]> = [];
    const realtime = server.app.realtime;
    const toUser = realtime.toUser.bind(realtime);
    realtime.toUser = (userId, event, payload) => {
      if (event.endsWith("updated") && !event.startsWith("chat")) heard.push([userId, event, payload]);
      toUser(userId, event, payload);
    };
    try {
      // A and B share the demo chat; nobody else shares one with A.
      const cases: Array<[string, string, unknown, boolean]> = [
        ["PATCH", "/api/me", { display_name: "Ada L", about: "first" }, true],
        ["PUT", "/api/me/status", { emoji: "🏖", text: "", until: null }, true],
        ["DELETE", "/api/me/status", undefined, true],
        ["PUT", "/api/me/quiet-hours", { start: 1320, end: 420, days: 127 }, false],
      ];
      for (const [method, path, body, seenByB] of cases) {
        await call(server, method, path, { token: a.token, ...(body === undefined ? {} : { body }) });
        const expected: Array<[string, string, unknown]> = [[a.user.id, "me.updated", undefined]];
        if (seenByB) expected.push([b.user.id, "user.updated", { user_id: a.user.id }]);
        assert.deepEqual(heard.splice(0), expected, `${method} ${path}`);
      }
    } finally {
      realtime.toUser = toUser;
    }

    const seen = await call(server, "GET", `/api/users/${a.user.id}`, { token: b.token });
    assert.equal(seen.status, 200);
    assert.deepEqual([seen.json.id, seen.json.display_name, seen.json.about, seen.json.email], [a.user.id, "Ada L", "first", undefined]);
    await call(server, "PATCH", "/api/me/privacy", { token: a.token, body: { about_visibility: "nobody" } });
    assert.equal((await call(server, "GET", `/api/users/${a.user.id}`, { token: b.token })).json.about, "");
    assert.equal((await call(server, "GET", `/api/users/${a.user.id}`, { token: a.token })).json.about, "first");
    assert.equal((await call(server, "GET", "/api/users/nobody-at-all", { token: b.token })).status, 404);
    await call(server, "PATCH", "/api/me/privacy", { token: a.token, body: { about_visibility: "everyone" } });
  });

  it("lists the devices and signs one out", async () => {
    const other = await signIn(server, DEMO_A);
    const list = await call(server, "GET", "/api/me/sessions", { token });
    const current = list.json.filter((s: { current: boolean }) => s.current);
    assert.equal(current.length, 1);
    const victim = list.json.find((s: { id: string }) => s.id !== current[0].id);
    assert.deepEqual(Object.keys(victim).sort(), ["current", "id", "kind", "last_used_at", "user_agent"]);
    const bOwn = await signIn(server, DEMO_B);
    assert.equal((await call(server, "DELETE", `/api/me/sessions/${victim.id}`, { token: bOwn.token })).status, 404);
    assert.equal((await call(server, "DELETE", `/api/me/sessions/${victim.id}`, { token })).status, 204);
    assert.equal((await call(server, "GET", "/api/me", { token: other.token })).status, 401);
  });

  it("deletes the account with every session", async () => {
    const { token: doomed } = await signIn(server, DEMO_B);
    assert.equal((await call(server, "DELETE", "/api/me", { token: doomed, body: { confirm: "DELETE" } })).status, 204);
    assert.equal((await call(server, "GET", "/api/me", { token: doomed })).status, 401);
    assert.equal((await call(server, "POST", "/auth/password/login", { body: { email: DEMO_B, password: "velna-demo-pass" } })).status, 401);
  });
});
