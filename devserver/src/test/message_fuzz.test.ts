// Randomized, shape-aware requests against the chat and message routes from
// members of real chats: the server never answers 5xx, every refusal has the
// error body, and the stored state keeps its rules (seqs 1..last_seq without
// gaps, marks never past last_seq). The seed is printed to replay a run.

import assert from "node:assert/strict";
import { after, before, it } from "node:test";
import { call, DEMO_A, DEMO_B, isErrorBody, rng, signIn, startTestServer, type TestServer } from "./helpers.js";

const SEED = Number(process.env["DEVSERVER_FUZZ_SEED"] ?? Date.now() % 1_000_000);
const CASES = 600;

let server: TestServer;
let tokens: string[] = [];
let userIds: string[] = [];
let chats: string[] = [];
const membership = new Map<string, readonly string[]>();
const messageIds: string[] = ["", "x", "%00"];

before(async () => {
  server = await startTestServer(undefined, { testHooks: true });
  const a = await signIn(server, DEMO_A);
  const b = await signIn(server, DEMO_B);
  tokens = [a.token, b.token];
  userIds = [a.user.id, b.user.id];
  for (const [members, kind] of [[userIds, "group"], [userIds, "direct"], [[a.user.id], "group"]] as const) {
    const res = await call(server, "POST", "/test/chats", { body: { member_ids: members, kind, title: "t" } });
    chats.push(res.json.id as string);
    membership.set(res.json.id as string, members);
  }
});
after(() => server.dispose());

type R = ReturnType<typeof rng>;

function value(r: R, depth = 0): unknown {
  switch (r.int(depth > 2 ? 7 : 10)) {
    case 0: return null;
    case 1: return r.next() < 0.5;
    case 2: return r.pick([0, -1, 1, 2, 3.5, 1e308, 2 ** 53 + 1, 40, 86400]);
    case 3: return r.pick(["", "message", "reaction", "edit", "vote", "delete", "system", "notice", "admin", "owner", "__proto__"]);
    case 4: return r.pick(messageIds);
    case 5: return r.pick([...userIds, ...chats]);
    case 6: return "y".repeat(r.int(300));
    case 7: return Array.from({ length: r.int(4) }, () => value(r, depth + 1));
    case 8: return { chat_id: r.pick(chats), seq: value(r, depth + 1), key: value(r, depth + 1), message_id: r.pick(messageIds) };
    default: return Object.fromEntries(Array.from({ length: r.int(3) }, () => [r.pick(["a", "__proto__", "v"]), value(r, depth + 1)]));
  }
}

const FIELDS = [
  "client_id", "kind", "envelope", "relates_to", "thread_root", "mentions", "attachments", "forwarded", "silent",
  "seq", "acks", "user_ids", "member_ids", "user_id", "message_ids", "role", "title", "about", "delete",
  "disappear_after", "assistant_allowed", "only_admins_post", "message_id", "duration", "archived", "muted_until", "send_at", "remind_at",
];

function body(r: R): unknown {
  if (r.next() < 0.1) return value(r);
  const b: Record<string, unknown> = {};
  // Mostly well-formed posts, so that messages get stored and later requests can point at them.
  if (r.next() < 0.7) {
    const kind = r.pick(["message", "message", "notice", "reaction", "edit", "vote"]);
    Object.assign(b, { client_id: String(r.int(1000)), kind, envelope: "e" });
    if (kind !== "message" && kind !== "notice") b["relates_to"] = r.pick(messageIds);
    else if (r.next() < 0.3) b["thread_root"] = r.pick(messageIds);
  }
  for (let i = r.int(3); i > 0; i--) b[r.pick(FIELDS)] = value(r);
  return b;
}

function path(r: R): [string, string] {
  const chat = r.pick([...chats, "nope"]);
  const msg = encodeURIComponent(r.pick(messageIds) || "m");
  const user = r.pick([...userIds, "nobody"]);
  const query = r.pick(["", "?limit=" + r.int(300), "?before=" + r.int(60), "?after=" + r.int(60), `?thread=${msg}`, "?kind=reaction", "?limit=-1&after=x"]);
  // Posts are the most common request, so that relations and threads find targets.
  if (r.next() < 0.4) return ["POST", `/api/chats/${chat}/messages`];
  return r.pick<[string, string]>([
    ["GET", "/api/chats"],
    ["GET", `/api/chats/${chat}`],
    ["POST", "/api/chats"],
    ["PATCH", `/api/chats/${chat}`],
    ["GET", `/api/chats/${chat}/messages${query}`],
    ["POST", `/api/chats/${chat}/messages`],
    ["POST", `/api/chats/${chat}/messages/hide`],
    ["DELETE", `/api/chats/${chat}/messages/${msg}`],
    ["GET", `/api/chats/${chat}/messages/${msg}/context${query}`],
    ["GET", `/api/chats/${chat}/messages/${msg}/info`],
    ["POST", `/api/chats/${chat}/read`],
    ["POST", `/api/chats/${chat}/delivered`],
    ["POST", "/api/delivered"],
    ["POST", `/api/chats/${chat}/clear`],
    ["POST", `/api/chats/${chat}/members`],
    ["DELETE", `/api/chats/${chat}/members/${user}`],
    ["PATCH", `/api/chats/${chat}/members/${user}`],
    ["POST", `/api/chats/${chat}/invite`],
    ["GET", `/api/invites/${msg}`],
    ["PATCH", `/api/chats/${chat}/me`],
    ["POST", `/api/chats/${chat}/unread-from`],
    ["PUT", `/api/chats/${chat}/stars/${msg}`],
    ["GET", `/api/stars${query.replace("before=", "before=1")}`],
    ["PUT", `/api/chats/${chat}/pins/${msg}`],
    ["DELETE", `/api/chats/${chat}/pins/${msg}`],
    ["POST", `/api/chats/${chat}/scheduled`],
    ["POST", `/api/chats/${chat}/reminders`],
    ["GET", "/api/reminders"],
  ]);
}

it(`randomized chat and message requests keep the server sound (seed ${SEED})`, async () => {
  const r = rng(SEED);
  const rejoin = server.app.db.prepare("INSERT OR IGNORE INTO chat_members (chat_id, user_id, role) VALUES (?, ?, 'member')");
  for (let i = 0; i < CASES; i += 6) {
    // Leaving is part of the mix; joining again keeps the other routes reachable.
    for (const [chat, members] of membership) for (const id of members) rejoin.run(chat, id);
    await Promise.all(
      Array.from({ length: 6 }, async () => {
        const [method, p] = path(r);
        const res = await call(server, method, p, { token: r.pick(tokens), body: method === "GET" ? undefined : body(r) });
        const label = `seed ${SEED}: ${method} ${p} -> ${res.status} ${res.text.slice(0, 200)}`;
        assert.ok(res.status < 500, label);
        if (res.status >= 400) assert.ok(isErrorBody(res.json), label);
        if (res.status === 200 && typeof res.json?.id === "string" && typeof res.json?.seq === "number") messageIds.push(res.json.id);
      }),
    );
  }
  const db = server.app.db;
  for (const chat of chats) {
    const { last_seq } = db.prepare("SELECT last_seq FROM chats WHERE id = ?").get(chat) as { last_seq: number };
    const seqs = (db.prepare("SELECT seq FROM messages WHERE chat_id = ? ORDER BY seq").all(chat) as Array<{ seq: number }>).map((s) => s.seq);
    assert.deepEqual(seqs, Array.from({ length: last_seq }, (_, i) => i + 1), `seed ${SEED}`);
    const over = db.prepare("SELECT COUNT(*) AS n FROM chat_members WHERE chat_id = ? AND (read_seq > ? OR delivered_seq > ? OR read_seq > delivered_seq)").get(chat, last_seq, last_seq) as { n: number };
    assert.equal(over.n, 0, `seed ${SEED}`);
  }
  assert.ok(messageIds.length > 3, `seed ${SEED}: too few messages were stored to exercise relations`);
});
