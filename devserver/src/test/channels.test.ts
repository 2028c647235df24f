import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { listen, startTestServer, type TestServer } from "./helpers.js";
import { expect, fourPeople, type Person } from "./people.js";

let server: TestServer;
let a: Person, b: Person, c: Person, d: Person;

before(async () => {
  server = await startTestServer();
  [a, b, c, d] = await fourPeople(server);
});
after(() => server.dispose());

let sends = 0;
const post = (p: Person, chat: string, extra: Record<string, unknown> = {}) =>
  p.post(`/api/chats/${chat}/messages`, { client_id: `m-${++sends}`, kind: "message", envelope: { ciphertext: "x" }, ...extra });

/** A space owned by a; b is an admin; c a member; d not in it. */
async function club(name = "Club"): Promise<{ space: string; general: string; code: string }> {
  const space = expect(await a.post("/api/spaces", { name }), 200).id as string;
  const { code } = expect(await a.post(`/api/spaces/${space}/invite`), 200);
  for (const p of [b, c]) expect(await p.post(`/api/spaces/join/${code}`), 200);
  expect(await a.patch(`/api/spaces/${space}/members/${b.id}`, { role: "admin" }), 204);
  const general = expect(await a.get(`/api/spaces/${space}/channels`), 200)[0].id as string;
  return { space, general, code };
}

const names = async (p: Person, space: string, all = false) =>
  (expect(await p.get(`/api/spaces/${space}/channels${all ? "?all=true" : ""}`), 200) as any[]).map((ch) => ch.name).sort();

describe("making channels", () => {
  it("names a channel as it will show and answers its chat record", async () => {
    const { space } = await club();
    const chat = expect(await c.post(`/api/spaces/${space}/channels`, { name: "  Bake_Sale  Plans! ", topic: " cakes " }), 200);
    assert.equal(chat.title, "bake-sale-plans");
    assert.equal(chat.topic, "cakes");
    assert.equal(chat.kind, "channel");
    assert.equal(chat.role, "owner");
    assert.equal(chat.member_count, 1);
    for (const field of ["space_id", "space_name", "shared_with", "private", "auto_join", "announcement", "only_admins_post", "share_code", "role", "can_add", "guests", "notify_follows_space", "mentions_only", "muted_until", "starred"]) {
      assert.ok(field in chat, field);
    }
    const entry = (expect(await a.get(`/api/spaces/${space}/channels`), 200) as any[]).find((ch) => ch.id === chat.id);
    assert.deepEqual(Object.keys(entry).sort(), ["announcement", "auto_join", "id", "joined", "member_count", "name", "private", "share_code", "shared_with", "space_id", "space_name", "topic"]);
    assert.equal(entry.joined, false);
  });

  const made: Array<[string, () => Person, Record<string, unknown>, number]> = [
    ["a member's plain channel", () => c, { name: "plain" }, 200],
    ["a member's private channel", () => c, { name: "secret", private: true }, 200],
    ["a member's announcement channel", () => c, { name: "news", announcement: true }, 403],
    ["a member's everyone-joins channel", () => c, { name: "all", everyone: true }, 403],
    ["an admin's announcement channel", () => b, { name: "news", announcement: true }, 200],
    ["a private everyone-joins channel", () => a, { name: "both", private: true, everyone: true }, 400],
    ["a name of only symbols", () => a, { name: "!!!" }, 400],
    ["a name of 81 letters", () => a, { name: "x".repeat(81) }, 400],
    ["a topic of 281 characters", () => a, { name: "t", topic: "t".repeat(281) }, 400],
    ["an outsider's channel", () => d, { name: "outside" }, 403],
  ];
  for (const [name, who, body, status] of made) {
    it(`answers ${status} to ${name}`, async () => {
      const { space } = await club();
      const res = await who().post(`/api/spaces/${space}/channels`, body);
      assert.equal(res.status, status, res.text);
      if (status !== 200) assert.match(res.json.detail, /\w/);
    });
  }

  it("puts every member but no guest into an everyone-joins channel, and later joiners too", async () => {
    const { space, code } = await club();
    const all = expect(await a.post(`/api/spaces/${space}/channels`, { name: "all", everyone: true }), 200).id;
    assert.equal(expect(await c.get(`/api/chats/${all}`), 200).member_count, 3);
    expect(await d.post(`/api/spaces/join/${code}`), 200);
    assert.equal(expect(await d.get(`/api/chats/${all}`), 200).role, "member");
  });
});

describe("listing, joining and leaving", () => {
  it("shows private channels to their members, and to admins who ask for all", async () => {
    const { space } = await club();
    expect(await c.post(`/api/spaces/${space}/channels`, { name: "secret", private: true }), 200);
    assert.deepEqual(await names(c, space), ["general", "secret"]);
    assert.deepEqual(await names(a, space), ["general"]);
    assert.deepEqual(await names(a, space, true), ["general", "secret"]);
    assert.deepEqual(await names(c, space, true), ["general", "secret"]);
  });

  it("lets members join an open channel but not a private one, and a leaver loses its messages", async () => {
    const { space } = await club();
    const open = expect(await a.post(`/api/spaces/${space}/channels`, { name: "open" }), 200).id;
    const secret = expect(await a.post(`/api/spaces/${space}/channels`, { name: "secret", private: true }), 200).id;
    assert.equal((await post(c, open)).status, 403);
    assert.equal(expect(await c.post(`/api/spaces/${space}/channels/${open}/join`), 200).role, "member");
    expect(await post(c, open), 200);
    assert.equal((await c.post(`/api/spaces/${space}/channels/${secret}/join`)).status, 403);
    assert.equal((await d.post(`/api/spaces/${space}/channels/${open}/join`)).status, 403);
    expect(await c.post(`/api/spaces/${space}/channels/${open}/leave`), 204);
    assert.equal((await c.get(`/api/chats/${open}/messages`)).status, 403);
    assert.equal((await post(c, open)).status, 403);
  });

  it("refuses a channel through a space it does not live in", async () => {
    const one = await club("One");
    const two = await club("Two");
    assert.equal((await a.post(`/api/spaces/${two.space}/channels/${one.general}/join`)).status, 404);
  });
});

describe("channel rights", () => {
  it("lets only admins post where only admins post; members still reply in threads", async () => {
    const { space } = await club();
    const news = expect(await a.post(`/api/spaces/${space}/channels`, { name: "news", announcement: true, everyone: true }), 200).id;
    const root = expect(await post(b, news), 200);
    const refused = await post(c, news);
    assert.equal(refused.status, 403);
    assert.match(refused.json.detail, /admins/);
    expect(await post(c, news, { thread_root: root.id }), 200);
    expect(await post(a, news), 200);
  });

  // who acts, on whom, what, and the answer: the channel's owner and the space's admins manage it; members do not.
  const table: Array<[string, string, string, number]> = [
    ["member", "member", "rename", 403],
    ["channel owner", "member", "rename", 204],
    ["space admin", "member", "rename", 204],
    ["member", "member", "remove", 403],
    ["channel owner", "member", "remove", 204],
    ["space admin", "member", "remove", 204],
    ["space admin", "channel owner", "remove", 403],
    ["channel owner", "member", "make private", 403],
    ["space admin", "member", "make private", 204],
    ["member", "member", "delete", 403],
    ["channel owner", "member", "delete", 403],
    ["space admin", "member", "delete", 204],
  ];
  for (const [actorRole, targetRole, action, status] of table) {
    it(`${actorRole} trying to ${action}${action === "remove" ? ` a ${targetRole}` : ""}: ${status}`, async () => {
      const { space, code } = await club();
      expect(await d.post(`/api/spaces/join/${code}`), 200);
      // c owns the channel; a and d are plain members in it; b is a space admin outside it.
      const chat = expect(await c.post(`/api/spaces/${space}/channels`, { name: "room" }), 200).id;
      for (const p of [d, a]) expect(await p.post(`/api/spaces/${space}/channels/${chat}/join`), 200);
      const actor = { member: d, "channel owner": c, "space admin": b }[actorRole]!;
      const target = targetRole === "channel owner" ? c : actor === d ? a : d;
      const path = `/api/spaces/${space}/channels/${chat}`;
      const res = await {
        rename: () => actor.patch(path, { name: "renamed" }),
        remove: () => actor.del(`${path}/members/${target.id}`),
        "make private": () => actor.patch(path, { private: true }),
        delete: () => actor.del(path),
      }[action]!();
      assert.equal(res.status, status, res.text);
      if (status === 403) assert.match(res.json.detail, /\w/);
      const seen = await a.get(`/api/spaces/${space}/channels?all=true`);
      const entry = (seen.json as any[]).find((ch) => ch.id === chat);
      if (action === "delete") assert.equal(entry === undefined, status === 204);
      if (action === "rename") assert.equal(entry.name === "renamed", status === 204);
      if (action === "make private") assert.equal(entry.private, status === 204);
      if (action === "remove") assert.equal((await target.get(`/api/chats/${chat}`)).status, status === 204 ? 403 : 200);
    });
  }

  it("lets the space's admins delete others' messages, and places a message in its space", async () => {
    const { space, general } = await club();
    const byC = expect(await post(c, general), 200).id;
    const byB = expect(await post(b, general), 200).id;
    assert.equal((await c.del(`/api/chats/${general}/messages/${byB}`)).status, 403);
    expect(await b.del(`/api/chats/${general}/messages/${byC}`), 204);
    assert.equal(expect(await c.get(`/api/chats/${general}/messages/${byB}/context`), 200).space_id, space);
  });

  it("keeps a space's last own channel and refuses private with everyone-joins", async () => {
    const { space, general } = await club();
    const res = await a.del(`/api/spaces/${space}/channels/${general}`);
    assert.equal(res.status, 400);
    assert.match(res.json.detail, /at least one channel/);
    assert.equal((await a.patch(`/api/spaces/${space}/channels/${general}`, { private: true })).status, 400);
  });

  it("adds only people in the space, and tells the removed member", async () => {
    const { space, general } = await club();
    const room = expect(await c.post(`/api/spaces/${space}/channels`, { name: "room" }), 200).id;
    assert.equal((await c.post(`/api/spaces/${space}/channels/${room}/members`, { user_ids: [d.id] })).status, 400);
    expect(await c.post(`/api/spaces/${space}/channels/${room}/members`, { user_ids: [a.id] }), 204);
    assert.equal(expect(await a.get(`/api/chats/${room}`), 200).member_count, 2);
    const la = await listen(server, a.token);
    try {
      expect(await c.del(`/api/spaces/${space}/channels/${room}/members/${a.id}`), 204);
      await la.next("chat.updated", (p) => p.chat_id === room && !p.members.includes(a.id));
    } finally {
      la.close();
    }
    assert.equal((await post(a, room)).status, 403);
    expect(await post(a, general), 200);
  });
});

describe("guests", () => {
  it("joins through a guest link into only its channels", async () => {
    const { space, general } = await club();
    const room = expect(await a.post(`/api/spaces/${space}/channels`, { name: "room" }), 200).id;
    assert.equal((await c.post(`/api/spaces/${space}/guest-invites`, { channel_ids: [room] })).status, 403);
    assert.equal((await a.post(`/api/spaces/${space}/guest-invites`, { channel_ids: [] })).status, 400);
    const { code } = expect(await a.post(`/api/spaces/${space}/guest-invites`, { channel_ids: [room] }), 200);
    assert.deepEqual(expect(await a.get(`/api/spaces/${space}/guest-invites`), 200), [{ code, channels: [{ id: room, name: "room" }] }]);
    const preview = expect(await d.get(`/api/spaces/join/${code}`), 200);
    assert.equal(preview.guest, true);
    assert.deepEqual(preview.channels, [{ id: room, name: "room" }]);
    assert.equal(expect(await d.post(`/api/spaces/join/${code}`), 200).role, "guest");
    assert.deepEqual(await names(d, space), ["room"]);
    assert.equal((await d.get(`/api/chats/${general}`)).status, 403);
    assert.equal((await d.post(`/api/spaces/${space}/channels/${general}/join`)).status, 403);
    assert.equal((await d.post(`/api/spaces/${space}/channels`, { name: "mine" })).status, 403);
    assert.deepEqual(expect(await a.get(`/api/chats/${room}`), 200).guests, [d.id]);
    assert.equal(expect(await d.get(`/api/chats/${room}`), 200).can_add, false);
    expect(await a.del(`/api/spaces/${space}/guest-invites/${encodeURIComponent(code)}`), 204);
    assert.equal((await c.get(`/api/spaces/join/${code}`)).status, 404);
  });

  it("adds guests directly unless their privacy settings refuse it", async () => {
    const { space } = await club();
    const room = expect(await a.post(`/api/spaces/${space}/channels`, { name: "room" }), 200).id;
    const other = await club("Other");
    expect(await d.patch("/api/me/privacy", { groups_add: "contacts" }), 200);
    try {
      const res = expect(await a.post(`/api/spaces/${other.space}/guests`, { user_ids: [d.id], channel_ids: [other.general] }), 200);
      assert.deepEqual(res, { added: [], skipped: [d.id] });
    } finally {
      expect(await d.patch("/api/me/privacy", { groups_add: "everyone" }), 200);
    }
    assert.deepEqual(expect(await a.post(`/api/spaces/${space}/guests`, { user_ids: [d.id], channel_ids: [room] }), 200), { added: [d.id], skipped: [] });
    assert.deepEqual(await names(d, space), ["room"]);
    assert.equal((await a.post(`/api/spaces/${space}/guests`, { user_ids: [d.id], channel_ids: [other.general] })).status, 400);
  });
});

describe("sharing channels into other spaces", () => {
  it("shares once into a space the accepter administers, and stopping takes its people out", async () => {
    const home = await club("Home");
    const room = expect(await a.post(`/api/spaces/${home.space}/channels`, { name: "room", topic: "t" }), 200).id;
    // d owns a second space with c in it.
    const away = expect(await d.post("/api/spaces", { name: "Away" }), 200).id;
    const awayCode = expect(await d.post(`/api/spaces/${away}/invite`), 200).code;
    assert.equal((await c.post(`/api/spaces/${home.space}/channels/${room}/share`)).status, 403);
    const { code } = expect(await a.post(`/api/spaces/${home.space}/channels/${room}/share`), 200);
    const preview = expect(await d.get(`/api/spaces/shares/${code}`), 200);
    assert.deepEqual(preview, { name: "room", private: false, topic: "t", space: { id: home.space, name: "Home" }, space_avatar_url: null, spaces: [{ id: away, name: "Away" }] });
    assert.deepEqual(expect(await c.get(`/api/spaces/shares/${code}`), 200).spaces, []);
    assert.equal((await c.post(`/api/spaces/shares/${code}`, { space_id: home.space })).status, 403);

    const accepted = expect(await d.post(`/api/spaces/shares/${code}`, { space_id: away }), 200);
    assert.deepEqual(accepted.shared_with, [{ id: away, name: "Away" }]);
    assert.equal(accepted.space_id, home.space);
    assert.equal((await d.post(`/api/spaces/shares/${code}`, { space_id: away })).status, 404, "a share link works once");
    expect(await post(d, room), 200);

    // b is in both spaces and sees the channel in the receiving one too, under its home's name.
    expect(await b.post(`/api/spaces/join/${awayCode}`), 200);
    const entry = (expect(await b.get(`/api/spaces/${away}/channels`), 200) as any[]).find((ch) => ch.id === room);
    assert.equal(entry.space_name, "Home");
    expect(await b.post(`/api/spaces/${away}/channels/${room}/join`), 200);
    assert.equal((await c.del(`/api/spaces/${away}/channels/${room}/shares/${away}`)).status, 403);
    expect(await d.del(`/api/spaces/${away}/channels/${room}/shares/${away}`), 204);
    assert.equal((await d.get(`/api/chats/${room}`)).status, 403);
    assert.equal(expect(await b.get(`/api/chats/${room}`), 200).shared_with.length, 0, "b is in the home space too");
    assert.ok(!(expect(await b.get(`/api/spaces/${away}/channels`), 200) as any[]).some((ch) => ch.id === room));
  });
});
