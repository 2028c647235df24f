import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { call, DEMO_A, DEMO_B, DEMO_C, DEMO_D, listen, signIn, startTestServer, type Listener, type TestServer } from "./helpers.js";

let server: TestServer;
type Person = { token: string; user: { id: string } };
let a: Person, b: Person, c: Person, d: Person;

before(async () => {
  server = await startTestServer();
  [a, b, c, d] = await Promise.all([DEMO_A, DEMO_B, DEMO_C, DEMO_D].map((email) => signIn(server, email)));
});
after(() => server.dispose());

const membershipOf = (chatId: string, ids: string[]) => (p: any) =>
  p.chat_id === chatId && Array.isArray(p.members) && p.members.length === ids.length && ids.every((id) => p.members.includes(id));

describe("people to chat with", () => {
  it("signs in the four demo people, each their own account", () => {
    assert.equal(new Set([a, b, c, d].map((p) => p.user.id)).size, 4);
  });

  it("finds a person by exact address or handle only", async () => {
    const cases: Array<[string, string[]]> = [
      [DEMO_C, [c.user.id]],
      ["  DEMO-D@velna.test ", [d.user.id]],
      ["demo-c", [c.user.id]],
      ["demo-", []],
      ["velna.test", []],
      ["", []],
    ];
    for (const [q, ids] of cases) {
      const res = await call(server, "GET", `/api/users/search?q=${encodeURIComponent(q)}`, { token: a.token });
      assert.equal(res.status, 200, q);
      assert.deepEqual(res.json.map((u: any) => u.id), ids, q);
      for (const u of res.json) assert.equal(u.email, undefined, "a search answer never carries the address");
    }
    assert.equal((await call(server, "GET", "/api/users/search?q=demo-c")).status, 401);
  });
});

describe("groups of three and more", () => {
  let listeners: Listener[];
  before(async () => {
    listeners = await Promise.all([a, b, c, d].map((p) => listen(server, p.token)));
  });
  after(() => listeners.forEach((l) => l.close()));

  it("tells both people of a new direct chat, and answers the same chat when asked again", async () => {
    const [, , lc, ld] = listeners as [Listener, Listener, Listener, Listener];
    const made = await call(server, "POST", "/api/chats", { token: c.token, body: { kind: "direct", user_id: d.user.id } });
    assert.equal(made.status, 200);
    await Promise.all([lc, ld].map((l) => l.next("chat.updated", membershipOf(made.json.id, [c.user.id, d.user.id]))));
    const again = await call(server, "POST", "/api/chats", { token: d.token, body: { kind: "direct", user_id: c.user.id } });
    assert.equal(again.json.id, made.json.id);
  });

  it("tells every member of a new group, an added member and a removed one", async () => {
    const [la, lb, lc, ld] = listeners as [Listener, Listener, Listener, Listener];
    const made = await call(server, "POST", "/api/chats", { token: a.token, body: { kind: "group", title: "Four", member_ids: [b.user.id, c.user.id] } });
    assert.equal(made.status, 200);
    const chat = made.json.id as string;
    assert.equal(made.json.member_count, 3);
    const three = [a.user.id, b.user.id, c.user.id];
    await Promise.all([la, lb, lc].map((l) => l.next("chat.updated", membershipOf(chat, three))));

    const before = { client_id: "before-d", kind: "message", envelope: { ciphertext: "x" } };
    assert.equal((await call(server, "POST", `/api/chats/${chat}/messages`, { token: a.token, body: before })).status, 200);
    const added = await call(server, "POST", `/api/chats/${chat}/members`, { token: a.token, body: { user_ids: [d.user.id] } });
    assert.deepEqual(added.json, { skipped: [] });
    // Demo D sees nothing from before joining; Demo B still does.
    const seen = (token: string) =>
      call(server, "GET", `/api/chats/${chat}/messages`, { token }).then((r) => (r.json as Array<{ client_id: string }>).map((m) => m.client_id));
    assert.equal((await seen(d.token)).includes("before-d"), false);
    assert.equal((await seen(b.token)).includes("before-d"), true);
    const four = [...three, d.user.id];
    await Promise.all([la, lb, lc, ld].map((l) => l.next("chat.updated", membershipOf(chat, four))));
    for (const p of [b, d]) assert.equal((await call(server, "GET", `/api/chats/${chat}`, { token: p.token })).json.member_count, 4);

    assert.equal((await call(server, "DELETE", `/api/chats/${chat}/members/${b.user.id}`, { token: a.token })).status, 204);
    const left = [a.user.id, c.user.id, d.user.id];
    await Promise.all([la, lb, lc, ld].map((l) => l.next("chat.updated", membershipOf(chat, left))));
    assert.equal((await call(server, "GET", `/api/chats/${chat}/messages`, { token: b.token })).status, 403);
    const send = { client_id: "after-removal", kind: "message", envelope: { ciphertext: "x" } };
    assert.equal((await call(server, "POST", `/api/chats/${chat}/messages`, { token: b.token, body: send })).status, 403);
    assert.equal((await call(server, "POST", `/api/chats/${chat}/messages`, { token: d.token, body: send })).status, 200);
  });
});
