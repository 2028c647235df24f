import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { call, listen, startTestServer, type Listener, type TestServer } from "./helpers.js";
import { expect, fourPeople, type Person } from "./people.js";

let server: TestServer;
let a: Person, b: Person, c: Person, d: Person;

before(async () => {
  server = await startTestServer(undefined, { testHooks: true });
  [a, b, c, d] = await fourPeople(server);
});
after(() => server.dispose());

const HOUR = 3_600_000;
const clock = async (advance_ms = 0) => Date.parse(expect(await call(server, "POST", "/test/workflows/clock", { body: { advance_ms } }), 200).now);
const envelope = (text: string) => ({ algorithm: "m.megolm.v1.aes-sha2", ciphertext: text, device_id: "DEV" });

/** A space owned by a with b as a member; its id, the #general id and the invite code. */
async function club() {
  const space = expect(await a.post("/api/spaces", { name: "Club" }), 200).id as string;
  const { code } = expect(await a.post(`/api/spaces/${space}/invite`), 200);
  expect(await b.post(`/api/spaces/join/${code}`), 200);
  const general = expect(await a.get(`/api/spaces/${space}/channels`), 200)[0].id as string;
  return { space, general, code };
}

const messagesWith = async (p: Person, chat: string, clientId: string) =>
  (expect(await p.get(`/api/chats/${chat}/messages?limit=200`), 200) as any[]).filter((m) => m.client_id === clientId);

describe("writing workflows", () => {
  const refused: Array<[string, (chat: string) => Record<string, unknown>, number]> = [
    ["an unknown kind", (chat) => ({ chat_id: chat, kind: "hourly", name: "x", definition: envelope("t") }), 400],
    ["a name of 81 characters", (chat) => ({ chat_id: chat, kind: "welcome", name: "n".repeat(81), definition: envelope("t") }), 400],
    ["a definition that is not an envelope", (chat) => ({ chat_id: chat, kind: "welcome", name: "x", definition: "text" }), 400],
    ["an unknown time zone", (chat) => ({ chat_id: chat, kind: "recurring", name: "x", definition: envelope("t"), repeat: "daily", minute: 0, tz: "Mars/Olympus" }), 400],
    ["a weekly run without a weekday", (chat) => ({ chat_id: chat, kind: "recurring", name: "x", definition: envelope("t"), repeat: "weekly", minute: 0 }), 400],
    ["a minute past the day", (chat) => ({ chat_id: chat, kind: "recurring", name: "x", definition: envelope("t"), repeat: "daily", minute: 1440 }), 400],
    ["a chat outside the space", () => ({ chat_id: "elsewhere", kind: "welcome", name: "x", definition: envelope("t") }), 400],
  ];
  for (const [name, body, status] of refused) {
    it(`refuses ${name}`, async () => {
      const { space, general } = await club();
      const res = await a.post(`/api/spaces/${space}/workflows`, body(general));
      assert.equal(res.status, status, res.text);
      assert.match(res.json.detail, /\w/);
    });
  }

  it("is for admins who are in the channel", async () => {
    const { space, general } = await club();
    const body = { chat_id: general, kind: "welcome", name: "Hi", definition: envelope("t") };
    assert.equal((await b.post(`/api/spaces/${space}/workflows`, body)).status, 403);
    assert.equal((await b.get(`/api/spaces/${space}/workflows`)).status, 403);
    const quiet = expect(await a.post(`/api/spaces/${space}/channels`, { name: "quiet" }), 200).id;
    expect(await a.post(`/api/spaces/${space}/channels/${quiet}/leave`), 204);
    const outside = await a.post(`/api/spaces/${space}/workflows`, { ...body, chat_id: quiet });
    assert.equal(outside.status, 403);
    assert.equal(outside.json.detail, "Join the channel to write its workflows.");
  });

  it("answers the record with every field", async () => {
    const { space, general } = await club();
    const made = expect(await a.post(`/api/spaces/${space}/workflows`, { chat_id: general, kind: "recurring", name: " Standup ", definition: envelope("t"), repeat: "weekly", weekday: 2, minute: 570, tz: "Europe/Berlin" }), 200);
    assert.deepEqual(Object.keys(made).sort(), ["chat_id", "definition", "id", "kind", "last_run_at", "minute", "name", "next_run_at", "owner_id", "paused", "problem", "queued", "queued_until", "repeat", "space_id", "tz", "updated_at", "waiting", "weekday"]);
    assert.equal(made.name, "Standup");
    assert.equal(made.owner_id, a.id);
    assert.deepEqual(made.definition, envelope("t"));
    assert.equal(new Date(made.next_run_at).getUTCDay(), 3, "a Wednesday");
    assert.deepEqual(expect(await a.get(`/api/spaces/${space}/workflows`), 200), [made]);
    expect(await a.del(`/api/spaces/${space}/workflows/${made.id}`), 204);
    assert.deepEqual(expect(await a.get(`/api/spaces/${space}/workflows`), 200), []);
    assert.equal((await a.del(`/api/spaces/${space}/workflows/${made.id}`)).status, 404);
  });
});

describe("recurring runs", () => {
  let la: Listener, lb: Listener;
  before(async () => {
    [la, lb] = await Promise.all([listen(server, a.token), listen(server, b.token)]);
  });
  after(() => [la, lb].forEach((l) => l.close()));

  it("asks the owner for runs of the coming day, posts each once at its time, and asks again as the day moves", async () => {
    const { space, general } = await club();
    const now = await clock();
    const at = new Date(now + HOUR);
    const minute = at.getUTCHours() * 60 + at.getUTCMinutes();
    la.forget();
    const made = expect(await a.post(`/api/spaces/${space}/workflows`, { chat_id: general, kind: "recurring", name: "Daily", definition: envelope("d"), repeat: "daily", minute, tz: "UTC" }), 200);
    await la.next("workflows.due");
    const first = new Date(Math.floor((now + HOUR) / 60_000) * 60_000).toISOString();
    assert.equal(made.next_run_at, first);
    assert.equal(made.queued, false);

    const work = expect(await a.get("/api/workflows/work"), 200);
    const item = work.items.find((i: any) => i.workflow.id === made.id);
    assert.deepEqual({ runs: item.runs, welcome: item.welcome, replace: item.replace }, { runs: [first], welcome: [], replace: false });
    assert.ok(!Number.isNaN(Date.parse(work.as_of)));
    assert.equal(expect(await b.get("/api/workflows/work"), 200).items.length, 0);

    assert.equal((await b.put(`/api/workflows/${made.id}/runs`, { as_of: work.as_of, runs: [], replace: false })).status, 403);
    const tooLate = { client_id: "late", send_at: new Date(now + 3 * 86_400_000).toISOString(), envelope: envelope("x") };
    assert.equal((await a.put(`/api/workflows/${made.id}/runs`, { as_of: work.as_of, runs: [tooLate], replace: false })).status, 400);
    const run = { client_id: `run-${made.id}`, send_at: first, envelope: envelope("run 1") };
    expect(await a.put(`/api/workflows/${made.id}/runs`, { as_of: work.as_of, runs: [run], replace: false }), 204);
    assert.ok(!expect(await a.get("/api/workflows/work"), 200).items.some((i: any) => i.workflow.id === made.id));
    const listed = expect(await a.get(`/api/spaces/${space}/workflows`), 200)[0];
    assert.equal(listed.queued, true);
    assert.equal(listed.queued_until, first);

    la.forget();
    await clock(2 * HOUR);
    const posted = await lb.next("message.new", (m) => m.client_id === run.client_id);
    assert.equal(posted.sender_id, a.id);
    assert.deepEqual(JSON.parse(JSON.stringify(posted.envelope)), envelope("run 1"));
    await clock(0);
    assert.equal((await messagesWith(b, general, run.client_id)).length, 1);
    await la.next("workflows.due");
    const next = expect(await a.get("/api/workflows/work"), 200).items.find((i: any) => i.workflow.id === made.id);
    assert.deepEqual(next.runs, [new Date(Date.parse(first) + 86_400_000).toISOString()]);
    assert.ok(expect(await a.get(`/api/spaces/${space}/workflows`), 200)[0].last_run_at);
  });

  it("asks a new owner to replace prepared runs, and stops when the owner can no longer post", async () => {
    const { space, general } = await club();
    const now = await clock();
    const minute = (new Date(now + HOUR).getUTCHours() * 60 + new Date(now + HOUR).getUTCMinutes()) % 1440;
    const made = expect(await a.post(`/api/spaces/${space}/workflows`, { chat_id: general, kind: "recurring", name: "Daily", definition: envelope("d"), repeat: "daily", minute, tz: "UTC" }), 200);
    const work = expect(await a.get("/api/workflows/work"), 200);
    const runs = work.items.find((i: any) => i.workflow.id === made.id).runs.map((send_at: string) => ({ client_id: `old-${made.id}`, send_at, envelope: envelope("old") }));
    expect(await a.put(`/api/workflows/${made.id}/runs`, { as_of: work.as_of, runs, replace: false }), 204);

    expect(await a.patch(`/api/spaces/${space}/members/${b.id}`, { role: "admin" }), 204);
    expect(await b.patch(`/api/spaces/${space}/workflows/${made.id}`, { definition: envelope("new") }), 204);
    const mine = expect(await b.get("/api/workflows/work"), 200).items.find((i: any) => i.workflow.id === made.id);
    assert.equal(mine.replace, true);
    assert.equal(mine.workflow.owner_id, b.id);
    assert.equal(mine.runs.length, 1);
    const fresh = mine.runs.map((send_at: string) => ({ client_id: `new-${made.id}`, send_at, envelope: envelope("new") }));
    expect(await b.put(`/api/workflows/${made.id}/runs`, { as_of: work.as_of, runs: fresh, replace: true, definition: envelope("newer") }), 204);
    assert.ok(!expect(await b.get("/api/workflows/work"), 200).items.some((i: any) => i.workflow.id === made.id));
    assert.deepEqual(expect(await a.get(`/api/spaces/${space}/workflows`), 200)[0].definition, envelope("newer"));

    la.forget();
    expect(await a.patch(`/api/spaces/${space}/members/${b.id}`, { role: "member" }), 204);
    await la.next("workflows.updated", (p) => p.space_id === space);
    const stopped = expect(await a.get(`/api/spaces/${space}/workflows`), 200)[0];
    assert.equal(stopped.problem, true);
    assert.equal(stopped.next_run_at, null);
    await clock(2 * HOUR);
    assert.equal((await messagesWith(a, general, `new-${made.id}`)).length, 0);
    assert.equal((await messagesWith(a, general, `old-${made.id}`)).length, 0);
    assert.equal((await b.put(`/api/workflows/${made.id}/runs`, { as_of: work.as_of, runs: [], replace: false })).status, 409);
  });
});

describe("welcome workflows", () => {
  it("lists joiners as waiting, posts the welcome once and clears them", async () => {
    const { space, code } = await club();
    const hello = expect(await a.post(`/api/spaces/${space}/channels`, { name: "hello" }), 200).id;
    const made = expect(await a.post(`/api/spaces/${space}/workflows`, { chat_id: hello, kind: "welcome", name: "Greet", definition: envelope("welcome!") }), 200);
    const la = await listen(server, a.token);
    try {
      expect(await c.post(`/api/spaces/join/${code}`), 200);
      for (const p of [c, d]) {
        if (p === d) expect(await d.post(`/api/spaces/join/${code}`), 200);
        expect(await p.post(`/api/spaces/${space}/channels/${hello}/join`), 200);
      }
      await la.next("workflows.due");
    } finally {
      la.close();
    }
    const item = expect(await a.get("/api/workflows/work"), 200).items.find((i: any) => i.workflow.id === made.id);
    assert.deepEqual(item.welcome, [c.id, d.id]);
    assert.deepEqual(item.runs, []);
    assert.equal(expect(await a.get(`/api/spaces/${space}/workflows`), 200).find((w: any) => w.id === made.id).waiting, 2);

    assert.equal((await c.post(`/api/workflows/${made.id}/welcome`, { client_id: "w", envelope: envelope("hi"), user_ids: [c.id] })).status, 403);
    const welcome = { client_id: `welcome-${made.id}`, envelope: envelope("hi both"), user_ids: [c.id, d.id] };
    expect(await a.post(`/api/workflows/${made.id}/welcome`, welcome), 204);
    expect(await a.post(`/api/workflows/${made.id}/welcome`, welcome), 204);
    const posted = await messagesWith(c, hello, welcome.client_id);
    assert.equal(posted.length, 1);
    assert.equal(posted[0].sender_id, a.id);
    assert.deepEqual(posted[0].mentions, [c.id, d.id]);
    assert.ok(!expect(await a.get("/api/workflows/work"), 200).items.some((i: any) => i.workflow.id === made.id));
    assert.equal(expect(await a.get(`/api/spaces/${space}/workflows`), 200).find((w: any) => w.id === made.id).waiting, 0);
  });

  for (const way of ["through the space", "as a chat"]) {
    it(`stops when its owner leaves the channel ${way}`, async () => {
      const { space, general } = await club();
      const made = expect(await a.post(`/api/spaces/${space}/workflows`, { chat_id: general, kind: "welcome", name: "Greet", definition: envelope("w") }), 200);
      if (way === "as a chat") expect(await a.del(`/api/chats/${general}/members/${a.id}`), 204);
      else expect(await a.post(`/api/spaces/${space}/channels/${general}/leave`), 204);
      assert.equal(expect(await a.get(`/api/spaces/${space}/workflows`), 200).find((w: any) => w.id === made.id).problem, true);
      const res = await a.post(`/api/workflows/${made.id}/welcome`, { client_id: "late", envelope: envelope("x"), user_ids: [] });
      assert.equal(res.status, 409);
    });
  }
});
