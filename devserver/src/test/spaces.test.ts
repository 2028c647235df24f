import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { listen, startTestServer, type Listener, type TestServer } from "./helpers.js";
import { expect, fourPeople, type Person } from "./people.js";

let server: TestServer;
let a: Person, b: Person, c: Person, d: Person;

before(async () => {
  server = await startTestServer();
  [a, b, c, d] = await fourPeople(server);
});
after(() => server.dispose());

/** A space owned by `owner` with the others joined through its invite link, in order, then given the roles asked. */
async function spaceWith(owner: Person, others: Array<[Person, "admin" | "member"]>): Promise<string> {
  const space = expect(await owner.post("/api/spaces", { name: "Club", about: "" }), 200).id as string;
  const { code } = expect(await owner.post(`/api/spaces/${space}/invite`), 200);
  for (const [p, role] of others) {
    expect(await p.post(`/api/spaces/join/${code}`), 200);
    if (role === "admin") expect(await owner.patch(`/api/spaces/${space}/members/${p.id}`, { role }), 204);
  }
  return space;
}

const rolesOf = async (p: Person, space: string) =>
  Object.fromEntries((expect(await p.get(`/api/spaces/${space}/members`), 200) as any[]).map((m) => [m.user.id, m.role]));

describe("making and changing a space", () => {
  it("makes a space with its owner and a #general everyone is in", async () => {
    const made = expect(await a.post("/api/spaces", { name: "  Choir  ", about: "Sundays" }), 200);
    assert.deepEqual(Object.keys(made).sort(), ["about", "apps", "avatar_url", "id", "invite_code", "member_count", "mentions_only", "muted_until", "name", "role"]);
    assert.deepEqual({ ...made, id: "" }, {
      id: "", name: "Choir", about: "Sundays", avatar_url: null, role: "owner", member_count: 1, invite_code: null, apps: {}, muted_until: null, mentions_only: true,
    });
    const channels = expect(await a.get(`/api/spaces/${made.id}/channels`), 200);
    assert.deepEqual(channels.map((ch: any) => [ch.name, ch.auto_join, ch.joined, ch.space_name]), [["general", true, true, "Choir"]]);
    const chat = expect(await a.get(`/api/chats/${channels[0].id}`), 200);
    assert.equal(chat.kind, "channel");
    assert.equal(chat.space_id, made.id);
    assert.equal(chat.role, "owner");
    assert.equal(chat.notify_follows_space, true);
    assert.deepEqual(chat.shared_with, []);

    const { code } = expect(await a.post(`/api/spaces/${made.id}/invite`), 200);
    expect(await b.post(`/api/spaces/join/${code}`), 200);
    const joined = expect(await b.get(`/api/chats/${channels[0].id}`), 200);
    assert.equal(joined.member_count, 2);
    assert.equal(joined.role, "member");
  });

  const edits: Array<[string, Record<string, unknown>, number]> = [
    ["a name of 80 characters", { name: "n".repeat(80) }, 200],
    ["a name of 81 characters", { name: "n".repeat(81) }, 400],
    ["a blank name", { name: "   " }, 400],
    ["an about text of 280 characters", { about: "a".repeat(280) }, 200],
    ["an about text of 281 characters", { about: "a".repeat(281) }, 400],
    ["a field that is not a space's", { role: "owner" }, 400],
    ["an app switched off", { apps: { drive: false } }, 200],
    ["an app switch that is not true or false", { apps: { drive: "off" } }, 400],
  ];
  for (const [name, body, status] of edits) {
    it(`answers ${status} to ${name}`, async () => {
      const space = expect(await a.post("/api/spaces", { name: "Edits" }), 200).id;
      const res = await a.patch(`/api/spaces/${space}`, body);
      assert.equal(res.status, status, res.text);
      if (status === 400) assert.match(res.json.detail, /\w/);
    });
  }

  it("keeps only switched-off apps and answers the record", async () => {
    const space = expect(await a.post("/api/spaces", { name: "Apps" }), 200).id;
    assert.deepEqual(expect(await a.patch(`/api/spaces/${space}`, { apps: { drive: false, calendar: false } }), 200).apps, { drive: false, calendar: false });
    assert.deepEqual(expect(await a.patch(`/api/spaces/${space}`, { apps: { drive: true } }), 200).apps, { calendar: false });
  });

  it("sets and removes the photo for admins only", async () => {
    const space = await spaceWith(a, [[b, "member"]]);
    expect(await a.put(`/api/spaces/${space}/photo`, { photo: "https://example.test/p.png" }), 204);
    assert.equal(expect(await b.get(`/api/spaces/${space}`), 200).avatar_url, "https://example.test/p.png");
    assert.equal((await b.put(`/api/spaces/${space}/photo`, { photo: "x" })).status, 403);
    assert.equal((await b.del(`/api/spaces/${space}/photo`)).status, 403);
    expect(await a.del(`/api/spaces/${space}/photo`), 204);
    assert.equal(expect(await b.get(`/api/spaces/${space}`), 200).avatar_url, null);
  });
});

describe("rights over members", () => {
  // actor, target, action, expected status: admins act on members, only the owner on admins, nobody on the owner.
  const table: Array<[string, string, "role" | "remove", number]> = [
    ["owner", "admin", "role", 204],
    ["owner", "member", "remove", 204],
    ["owner", "admin", "remove", 204],
    ["admin", "member", "role", 204],
    ["admin", "member", "remove", 204],
    ["admin", "admin", "role", 403],
    ["admin", "admin", "remove", 403],
    ["admin", "owner", "role", 403],
    ["admin", "owner", "remove", 403],
    ["member", "member", "role", 403],
    ["member", "member", "remove", 403],
    ["member", "admin", "remove", 403],
  ];
  for (const [actorRole, targetRole, action, status] of table) {
    it(`${actorRole} ${action === "role" ? "changing the role of" : "removing"} ${targetRole}: ${status}`, async () => {
      // a owns the space; the actor is a, else b; the target is b (for a), c, or a when it is the owner.
      const actor = actorRole === "owner" ? a : b;
      const target = targetRole === "owner" ? a : actorRole === "owner" ? b : c;
      const roles = new Map<Person, "admin" | "member">([[b, "member"], [c, "member"]]);
      if (actor !== a) roles.set(b, actorRole as "admin" | "member");
      if (target !== a) roles.set(target, targetRole as "admin" | "member");
      const space = await spaceWith(a, [...roles]);
      const before = await rolesOf(a, space);
      const res =
        action === "role"
          ? await actor.patch(`/api/spaces/${space}/members/${target.id}`, { role: before[target.id] === "admin" ? "member" : "admin" })
          : await actor.del(`/api/spaces/${space}/members/${target.id}`);
      assert.equal(res.status, status, res.text);
      const after = await rolesOf(a, space);
      if (status === 403) {
        assert.match(res.json.detail, /\w/);
        assert.deepEqual(after, before);
      } else if (action === "remove") {
        assert.equal(after[target.id], undefined);
        assert.equal((await target.get(`/api/spaces/${space}`)).status, 403);
      } else {
        assert.notEqual(after[target.id], before[target.id]);
      }
    });
  }

  it("refuses roles other than admin and member", async () => {
    const space = await spaceWith(a, [[b, "member"]]);
    for (const role of ["owner", "guest", "", 1]) assert.equal((await a.patch(`/api/spaces/${space}/members/${b.id}`, { role })).status, 400);
  });

  it("takes a removed member out of the space's channels and tells them", async () => {
    const space = await spaceWith(a, [[b, "member"]]);
    const general = expect(await a.get(`/api/spaces/${space}/channels`), 200)[0].id;
    const lb = await listen(server, b.token);
    try {
      expect(await a.del(`/api/spaces/${space}/members/${b.id}`), 204);
      await lb.next("space.updated", (p) => p.deleted === true);
      await lb.next("chat.updated", (p) => p.chat_id === general && !p.members.includes(b.id));
      assert.equal((await b.get(`/api/chats/${general}/messages`)).status, 403);
    } finally {
      lb.close();
    }
  });
});

describe("leaving and deleting", () => {
  const heirs: Array<[string, Array<[number, "admin" | "member"]>, number]> = [
    ["the longest-serving admin", [[1, "member"], [2, "admin"], [3, "admin"]], 2],
    ["the longest-serving member when there is no admin", [[1, "member"], [2, "member"]], 1],
  ];
  for (const [name, others, heir] of heirs) {
    it(`passes the space of an owner who leaves to ${name}`, async () => {
      const people = [a, b, c, d];
      const space = await spaceWith(a, others.map(([i, role]) => [people[i]!, role]));
      expect(await a.post(`/api/spaces/${space}/leave`), 204);
      const roles = await rolesOf(people[heir]!, space);
      assert.equal(roles[people[heir]!.id], "owner");
      assert.equal(Object.values(roles).filter((r) => r === "owner").length, 1);
      assert.equal(roles[a.id], undefined);
    });
  }

  it("lets only the owner delete, and tells every member", async () => {
    const space = await spaceWith(a, [[b, "admin"], [c, "member"]]);
    const general = expect(await a.get(`/api/spaces/${space}/channels`), 200)[0].id;
    assert.equal((await b.del(`/api/spaces/${space}`)).status, 403);
    const lc = await listen(server, c.token);
    try {
      expect(await a.del(`/api/spaces/${space}`), 204);
      await lc.next("space.updated", (p) => p.deleted === true);
    } finally {
      lc.close();
    }
    assert.equal((await c.get(`/api/spaces/${space}`)).status, 404);
    assert.equal((await c.get(`/api/chats/${general}`)).status, 404);
    assert.ok(!(expect(await c.get("/api/spaces"), 200) as any[]).some((s) => s.id === space));
  });
});

describe("invite links", () => {
  it("previews, joins once, and stops working when revoked or replaced", async () => {
    const space = expect(await a.post("/api/spaces", { name: "Links", about: "About it" }), 200).id;
    assert.equal((await b.post(`/api/spaces/${space}/invite`)).status, 403);
    const first = expect(await a.post(`/api/spaces/${space}/invite`), 200).code as string;
    assert.equal(expect(await a.get(`/api/spaces/${space}`), 200).invite_code, first);
    const preview = expect(await b.get(`/api/spaces/join/${encodeURIComponent(first)}`), 200);
    assert.deepEqual(preview, { id: space, name: "Links", about: "About it", avatar_url: null, member_count: 1, member: false, guest: false, channels: [] });
    const joined = expect(await b.post(`/api/spaces/join/${first}`), 200);
    assert.equal(joined.role, "member");
    assert.equal(joined.invite_code, null, "members do not see the link");
    expect(await b.post(`/api/spaces/join/${first}`), 200);
    assert.equal(expect(await b.get(`/api/spaces/join/${first}`), 200).member, true);
    assert.equal(expect(await a.get(`/api/spaces/${space}`), 200).member_count, 2);

    const second = expect(await a.post(`/api/spaces/${space}/invite`), 200).code as string;
    assert.notEqual(second, first);
    const old = await c.get(`/api/spaces/join/${first}`);
    assert.equal(old.status, 404);
    assert.match(old.json.detail, /does not work/);
    expect(await a.del(`/api/spaces/${space}/invite`), 204);
    assert.equal((await c.post(`/api/spaces/join/${second}`)).status, 404);
    assert.equal((await c.get(`/api/spaces/${space}`)).status, 403);
  });
});

describe("notifications and read marks", () => {
  it("keeps each member's own setting and tells only them", async () => {
    const space = await spaceWith(a, [[b, "member"]]);
    assert.deepEqual(expect(await b.get(`/api/spaces/${space}/notifications`), 200), { muted_until: null, mentions_only: true });
    const lb: Listener = await listen(server, b.token);
    try {
      const until = "2030-01-01T00:00:00.000Z";
      assert.deepEqual(expect(await b.patch(`/api/spaces/${space}/notifications`, { muted_until: until, mentions_only: false }), 200), {
        muted_until: until,
        mentions_only: false,
      });
      await lb.next("space.updated", (p) => p.notifications === true);
    } finally {
      lb.close();
    }
    assert.equal(expect(await a.get(`/api/spaces/${space}`), 200).mentions_only, true);
    assert.equal(expect(await b.get(`/api/spaces/${space}`), 200).muted_until, "2030-01-01T00:00:00.000Z");
    for (const body of [{ mentions_only: "yes" }, { muted_until: "soon" }, { loud: true }]) {
      assert.equal((await b.patch(`/api/spaces/${space}/notifications`, body)).status, 400);
    }
  });

  it("marks every channel of the space the caller is in as read", async () => {
    const space = await spaceWith(a, [[b, "member"]]);
    const general = expect(await a.get(`/api/spaces/${space}/channels`), 200)[0].id;
    const other = expect(await a.post(`/api/spaces/${space}/channels`, { name: "other" }), 200).id;
    for (let i = 0; i < 2; i++) expect(await a.post(`/api/chats/${general}/messages`, { client_id: `read-${space}-${i}`, kind: "message", envelope: {} }), 200);
    assert.equal(expect(await b.get(`/api/chats/${general}`), 200).unread, 2);
    assert.deepEqual(expect(await b.post(`/api/spaces/${space}/read`), 200), { chat_ids: [general] });
    assert.equal(expect(await b.get(`/api/chats/${general}`), 200).unread, 0);
    assert.deepEqual(expect(await a.post(`/api/spaces/${space}/read`), 200).chat_ids.sort(), [general, other].sort());
  });

  it("answers 403 to outsiders and 404 for unknown spaces", async () => {
    const space = await spaceWith(a, []);
    for (const path of ["", "/members", "/channels", "/notifications"]) assert.equal((await d.get(`/api/spaces/${space}${path}`)).status, 403, path);
    assert.equal((await d.get("/api/spaces/no-such-space")).status, 404);
  });
});
