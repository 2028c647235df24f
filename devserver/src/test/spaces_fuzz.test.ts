// Randomized, shape-aware requests against the space, channel, guest, share
// and workflow routes from four people with real spaces, channels, links and
// workflows: the server never answers 5xx, every refusal has the error body,
// and the stored state keeps its rules (one owner per space, no channel both
// private and everyone-joins, names within their limits, only members in a
// space's channels). The seed is printed to replay a run.

import assert from "node:assert/strict";
import { after, before, it } from "node:test";
import { isErrorBody, rng, startTestServer, type TestServer } from "./helpers.js";
import { fourPeople, type Person } from "./people.js";

const SEED = Number(process.env["DEVSERVER_FUZZ_SEED"] ?? Date.now() % 1_000_000);
const CASES = 600;

let server: TestServer;
let people: Person[] = [];
const spaces: string[] = ["x", "%00"];
const channels: string[] = ["x"];
const workflows: string[] = ["x"];
const codes: string[] = ["", "x", "..", "%E0%A4%A"];

/** A space of a's that everyone else joins (b as an admin), with a private channel and two workflows. */
async function freshSpace() {
  const [a, b, ...rest] = people as [Person, Person, ...Person[]];
  const space = (await a.post("/api/spaces", { name: "Fuzz" })).json.id as string;
  const code = (await a.post(`/api/spaces/${space}/invite`)).json.code as string;
  for (const p of [b, ...rest]) await p.post(`/api/spaces/join/${code}`);
  await a.patch(`/api/spaces/${space}/members/${b.id}`, { role: "admin" });
  const general = (await a.get(`/api/spaces/${space}/channels`)).json[0].id as string;
  const secret = (await a.post(`/api/spaces/${space}/channels`, { name: "secret", private: true })).json.id as string;
  const share = (await a.post(`/api/spaces/${space}/channels/${secret}/share`)).json.code as string;
  const guest = (await a.post(`/api/spaces/${space}/guest-invites`, { channel_ids: [secret] })).json.code as string;
  const definition = { ciphertext: "x", device_id: "D" };
  const welcome = (await a.post(`/api/spaces/${space}/workflows`, { chat_id: general, kind: "welcome", name: "w", definition })).json.id as string;
  const daily = (await a.post(`/api/spaces/${space}/workflows`, { chat_id: general, kind: "recurring", name: "r", definition, repeat: "daily", minute: 0, tz: "Europe/Berlin" })).json.id as string;
  spaces.push(space);
  channels.push(general, secret);
  workflows.push(welcome, daily);
  codes.push(code, share, guest);
}

before(async () => {
  server = await startTestServer(undefined, { testHooks: true });
  people = await fourPeople(server);
  await freshSpace();
  await freshSpace();
});
after(() => server.dispose());

type R = ReturnType<typeof rng>;

function value(r: R, depth = 0): unknown {
  switch (r.int(depth > 1 ? 7 : 10)) {
    case 0: return null;
    case 1: return r.next() < 0.5;
    case 2: return r.pick([0, -1, 1, 6, 7, 540, 1439, 1440, 1.5, 2 ** 53 + 1, 1e308]);
    case 3: return r.pick(["", " ", "general", "n".repeat(81), "a".repeat(281), "admin", "member", "owner", "guest", "welcome", "recurring", "daily", "weekdays", "weekly"]);
    case 4: return r.pick(["UTC", "Europe/Berlin", "America/New_York", "Mars/Olympus", "../../etc", "2030-01-01T00:00:00Z", new Date(Date.now() + 3_600_000).toISOString()]);
    case 5: return r.pick([...spaces, ...channels, ...workflows, ...people.map((p) => p.id)]);
    case 6: return r.pick(["__proto__", "constructor", "\u0000", "\ud800"]);
    case 7: return Array.from({ length: r.int(4) }, () => value(r, depth + 1));
    case 8: return Array.from({ length: r.int(3) }, () => r.pick([...channels, ...people.map((p) => p.id)]));
    default: {
      const o: Record<string, unknown> = {};
      for (let i = r.int(4); i > 0; i--) o[r.pick(["ciphertext", "device_id", "client_id", "send_at", "envelope", "drive"])] = value(r, depth + 1);
      return o;
    }
  }
}

const FIELDS = [
  "name", "about", "apps", "role", "topic", "private", "announcement", "everyone", "auto_join", "only_admins_post", "user_ids", "channel_ids",
  "space_id", "chat_id", "kind", "definition", "repeat", "minute", "weekday", "tz", "paused", "runs", "replace", "as_of", "client_id",
  "envelope", "muted_until", "mentions_only", "photo", "advance_ms",
];

function body(r: R): unknown {
  if (r.next() < 0.05) return r.pick([[], "text", 3, null]);
  const o: Record<string, unknown> = {};
  for (let i = 1 + r.int(5); i > 0; i--) o[r.pick(FIELDS)] = value(r);
  return o;
}

function path(r: R): [string, string] {
  const s = r.pick(spaces);
  const ch = r.pick(channels);
  const w = r.pick(workflows);
  const u = r.pick([...people.map((p) => p.id), "x"]);
  const code = encodeURIComponent(r.pick(codes));
  return r.pick<[string, string]>([
    ["GET", "/api/spaces"],
    ["POST", "/api/spaces"],
    ["GET", `/api/spaces/${s}`],
    ["PATCH", `/api/spaces/${s}`],
    ["DELETE", `/api/spaces/${s}`],
    ["POST", `/api/spaces/${s}/leave`],
    ["GET", `/api/spaces/${s}/members`],
    ["PATCH", `/api/spaces/${s}/members/${u}`],
    ["DELETE", `/api/spaces/${s}/members/${u}`],
    ["POST", `/api/spaces/${s}/invite`],
    ["DELETE", `/api/spaces/${s}/invite`],
    ["GET", `/api/spaces/join/${code}`],
    ["POST", `/api/spaces/join/${code}`],
    ["GET", `/api/spaces/${s}/channels${r.next() < 0.5 ? "?all=true" : ""}`],
    ["POST", `/api/spaces/${s}/channels`],
    ["PATCH", `/api/spaces/${s}/channels/${ch}`],
    ["DELETE", `/api/spaces/${s}/channels/${ch}`],
    ["POST", `/api/spaces/${s}/channels/${ch}/join`],
    ["POST", `/api/spaces/${s}/channels/${ch}/leave`],
    ["POST", `/api/spaces/${s}/channels/${ch}/members`],
    ["DELETE", `/api/spaces/${s}/channels/${ch}/members/${u}`],
    ["GET", `/api/spaces/${s}/notifications`],
    ["PATCH", `/api/spaces/${s}/notifications`],
    ["POST", `/api/spaces/${s}/read`],
    ["PUT", `/api/spaces/${s}/photo`],
    ["DELETE", `/api/spaces/${s}/photo`],
    ["GET", `/api/spaces/${s}/guest-invites`],
    ["POST", `/api/spaces/${s}/guest-invites`],
    ["DELETE", `/api/spaces/${s}/guest-invites/${code}`],
    ["POST", `/api/spaces/${s}/guests`],
    ["POST", `/api/spaces/${s}/channels/${ch}/share`],
    ["DELETE", `/api/spaces/${s}/channels/${ch}/share`],
    ["GET", `/api/spaces/shares/${code}`],
    ["POST", `/api/spaces/shares/${code}`],
    ["DELETE", `/api/spaces/${s}/channels/${ch}/shares/${r.pick(spaces)}`],
    ["GET", `/api/spaces/${s}/workflows`],
    ["POST", `/api/spaces/${s}/workflows`],
    ["PATCH", `/api/spaces/${s}/workflows/${w}`],
    ["DELETE", `/api/spaces/${s}/workflows/${w}`],
    ["GET", "/api/workflows/work"],
    ["PUT", `/api/workflows/${w}/runs`],
    ["POST", `/api/workflows/${w}/welcome`],
    ["POST", `/api/chats/${ch}/messages`],
    ["POST", "/test/workflows/clock"],
  ]);
}

function checkRules() {
  const db = server.app.db;
  const owners = db.prepare("SELECT s.id, (SELECT COUNT(*) FROM space_members m WHERE m.space_id = s.id AND m.role = 'owner') AS n FROM spaces s").all() as Array<{ id: string; n: number }>;
  for (const { n } of owners) assert.equal(n, 1, `seed ${SEED}: a space without exactly one owner`);
  const both = db.prepare("SELECT COUNT(*) AS n FROM chats WHERE kind = 'channel' AND private = 1 AND auto_join = 1").get() as { n: number };
  assert.equal(both.n, 0, `seed ${SEED}: a private everyone-joins channel`);
  const long = db.prepare("SELECT COUNT(*) AS n FROM spaces WHERE length(name) > 80 OR length(about) > 280").get() as { n: number };
  assert.equal(long.n, 0, `seed ${SEED}: a space's name or about over its limit`);
  const strays = db
    .prepare(
      `SELECT COUNT(*) AS n FROM chat_members m JOIN chats c ON c.id = m.chat_id WHERE c.kind = 'channel' AND NOT EXISTS (
         SELECT 1 FROM space_members s WHERE s.user_id = m.user_id
           AND (s.space_id = c.space_id OR s.space_id IN (SELECT space_id FROM channel_shares WHERE chat_id = c.id)))`,
    )
    .get() as { n: number };
  assert.equal(strays.n, 0, `seed ${SEED}: someone in a channel of no space of theirs`);
}

it(`randomized space, channel and workflow requests keep the server sound (seed ${SEED})`, async () => {
  const r = rng(SEED);
  for (let i = 0; i < CASES; i += 6) {
    // Deleting and leaving are part of the mix; fresh spaces keep the other routes reachable.
    if (i % 120 === 0) await freshSpace();
    await Promise.all(
      Array.from({ length: 6 }, async () => {
        const [method, p] = path(r);
        const who = r.pick(people);
        const b = method === "GET" ? undefined : body(r);
        const res = await { GET: who.get, POST: who.post, PATCH: who.patch, PUT: who.put, DELETE: who.del }[method]!(p, b);
        const label = `seed ${SEED}: ${method} ${p} -> ${res.status} ${res.text.slice(0, 200)}`;
        assert.ok(res.status < 500, label);
        if (res.status >= 400) assert.ok(isErrorBody(res.json), label);
        if (res.status === 200 && typeof res.json?.code === "string") codes.push(res.json.code);
      }),
    );
  }
  checkRules();
  assert.equal((await people[0]!.get("/api/spaces")).status, 200, `seed ${SEED}: the server stopped serving`);
});
