import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { after, before, describe, it } from "node:test";
import { io, type Socket } from "socket.io-client";
import { call, DEMO_A, DEMO_B, isErrorBody, signIn, startTestServer, type TestServer } from "./helpers.js";

let server: TestServer;
let a: { token: string; user: { id: string } };
let b: { token: string; user: { id: string } };
let thirdId: string;

before(async () => {
  server = await startTestServer(undefined, { testHooks: true });
  a = await signIn(server, DEMO_A);
  b = await signIn(server, DEMO_B);
  thirdId = (server.app.db.prepare("SELECT id FROM users WHERE handle = 'demo-mfa'").get() as { id: string }).id;
});
after(() => server.dispose());

async function makeChat(memberIds: string[], kind = "direct"): Promise<string> {
  const res = await call(server, "POST", "/test/chats", { body: { member_ids: memberIds, kind } });
  assert.equal(res.status, 200);
  return res.json.id as string;
}

const send = (token: string, chat: string, fields: Record<string, unknown> = {}) =>
  call(server, "POST", `/api/chats/${chat}/messages`, {
    token,
    body: { client_id: randomUUID(), kind: "message", envelope: { ciphertext: "opaque" }, ...fields },
  });

async function sent(token: string, chat: string, fields: Record<string, unknown> = {}) {
  const res = await send(token, chat, fields);
  assert.equal(res.status, 200, res.text);
  return res.json as { id: string; seq: number; [k: string]: unknown };
}

const list = async (token: string, chat: string, query = "") => {
  const res = await call(server, "GET", `/api/chats/${chat}/messages${query}`, { token });
  assert.equal(res.status, 200, res.text);
  return res.json as Array<{ id: string; seq: number; kind: string; [k: string]: unknown }>;
};

const chatOf = async (token: string, chat: string) => (await call(server, "GET", `/api/chats/${chat}`, { token })).json;

async function connected(token: string): Promise<Socket> {
  const socket = io(server.url, { auth: { token }, transports: ["websocket"], reconnection: false, forceNew: true });
  await new Promise<void>((resolve, reject) => {
    socket.once("connect", () => resolve());
    socket.once("connect_error", reject);
  });
  return socket;
}

const next = (socket: Socket, event: string) => new Promise<any>((resolve) => socket.once(event, resolve));

describe("posting messages", () => {
  it("numbers a chat's messages from 1 without gaps or repeats under concurrent posts", async () => {
    const chat = await makeChat([a.user.id, b.user.id]);
    const answers = await Promise.all(Array.from({ length: 40 }, (_, i) => sent(i % 2 ? a.token : b.token, chat)));
    const expected = Array.from({ length: 40 }, (_, i) => i + 1);
    assert.deepEqual(answers.map((m) => m.seq).sort((x, y) => x - y), expected);
    assert.deepEqual((await list(a.token, chat, "?after=0&limit=200")).map((m) => m.seq), expected);
    assert.equal((await chatOf(b.token, chat)).last_seq, 40);
  });

  it("stores the envelope as given and answers a repeated client id with the first message", async () => {
    const chat = await makeChat([a.user.id, b.user.id]);
    const clientId = randomUUID();
    const envelope = { v: 1, body: ["nested", { x: null }] };
    const first = await sent(a.token, chat, { client_id: clientId, envelope, mentions: [b.user.id] });
    const again = await sent(a.token, chat, { client_id: clientId, envelope: "re-encrypted" });
    assert.deepEqual(again, first);
    assert.deepEqual(first.envelope, envelope);
    assert.equal(first.sender_id, a.user.id);
    assert.equal((await list(a.token, chat)).length, 1);
    const otherChat = await makeChat([a.user.id]);
    const elsewhere = await send(a.token, otherChat, { client_id: clientId });
    assert.equal(elsewhere.status, 409);
    assert.ok(isErrorBody(elsewhere.json));
    // Client ids are the sender's own: another member may use the same one.
    assert.equal((await sent(b.token, chat, { client_id: clientId })).seq, 2);
  });

  it("refuses non-members with 403 and unknown chats with 404, always with the error body", async () => {
    const chat = await makeChat([a.user.id]);
    const msg = await sent(a.token, chat);
    const calls: Array<[string, string, unknown?]> = [
      ["GET", `/api/chats/${chat}`],
      ["PATCH", `/api/chats/${chat}`, { title: "x" }],
      ["GET", `/api/chats/${chat}/messages`],
      ["POST", `/api/chats/${chat}/messages`, { client_id: "c", kind: "message", envelope: "e" }],
      ["POST", `/api/chats/${chat}/messages/hide`, { message_ids: [msg.id] }],
      ["DELETE", `/api/chats/${chat}/messages/${msg.id}`],
      ["GET", `/api/chats/${chat}/messages/${msg.id}/context`],
      ["GET", `/api/chats/${chat}/messages/${msg.id}/info`],
      ["POST", `/api/chats/${chat}/read`, { seq: 1 }],
      ["POST", `/api/chats/${chat}/clear`, {}],
      ["POST", `/api/chats/${chat}/members`, { user_ids: [b.user.id] }],
      ["POST", `/api/chats/${chat}/invite`],
    ];
    for (const [method, path, body] of calls) {
      const refused = await call(server, method, path, { token: b.token, body });
      assert.equal(refused.status, 403, `${method} ${path}`);
      assert.ok(isErrorBody(refused.json));
      const missing = await call(server, method, path.replace(chat, "no-such-chat"), { token: b.token, body });
      assert.equal(missing.status, 404, `${method} ${path} of an unknown chat`);
    }
  });

  const badSends: Array<[string, Record<string, unknown>, number]> = [
    ["no client id", { client_id: undefined }, 400],
    ["a kind the service makes itself", { kind: "delete", relates_to: "x" }, 400],
    ["a system message", { kind: "system" }, 400],
    ["no envelope", { envelope: null }, 400],
    ["a reaction without a target", { kind: "reaction" }, 400],
    ["a plain message with a target", { relates_to: "x" }, 400],
    ["a reaction to a message the chat does not have", { kind: "reaction", relates_to: "nope" }, 404],
    ["mentions that are not a list", { mentions: "everyone" }, 400],
    ["a silent flag that is not a flag", { silent: "yes" }, 400],
    ["forwarded files without keys", { forwarded: [{ message_id: "m" }] }, 400],
  ];
  for (const [name, fields, status] of badSends) {
    it(`refuses ${name}`, async () => {
      const chat = await makeChat([a.user.id]);
      const res = await send(a.token, chat, fields);
      assert.equal(res.status, status);
      assert.ok(isErrorBody(res.json));
    });
  }

  it("refuses a reaction in a thread and a thread under a reply", async () => {
    const chat = await makeChat([a.user.id]);
    const root = await sent(a.token, chat);
    const reply = await sent(a.token, chat, { thread_root: root.id });
    assert.equal((await send(a.token, chat, { kind: "reaction", relates_to: root.id, thread_root: root.id })).status, 400);
    assert.equal((await send(a.token, chat, { thread_root: reply.id })).status, 400);
  });
});

describe("reading messages", () => {
  let chat: string;
  before(async () => {
    chat = await makeChat([a.user.id, b.user.id]);
    const body = { chat_ids: [chat], sender_id: b.user.id, envelopes: ["e1", { e: 2 }], count: 120 };
    const res = await call(server, "POST", "/test/messages", { body });
    assert.deepEqual(res.json, { inserted: 120, last_seq: { [chat]: 120 } });
  });

  const pages: Array<[string, number, number]> = [
    ["", 71, 120],
    ["?before=71", 21, 70],
    ["?before=5&limit=200", 1, 4],
    ["?after=100", 101, 120],
    ["?after=0&limit=3", 1, 3],
    ["?after=10&before=15", 11, 14],
    ["?after=120", 0, -1],
  ];
  for (const [query, first, last] of pages) {
    it(`pages by seq: ${query || "the newest"}`, async () => {
      const seqs = (await list(a.token, chat, query)).map((m) => m.seq);
      assert.deepEqual(seqs, Array.from({ length: last - first + 1 }, (_, i) => first + i));
    });
  }

  it("records the sender's device given to the fill hook and refuses anyone else's", async () => {
    const insert = (device: string) => {
      const body = { chat_ids: [chat], sender_id: b.user.id, sender_device_id: device, envelopes: ["e"], count: 1 };
      return call(server, "POST", "/test/messages", { body });
    };
    const ensure = (user: string, id: string) =>
      server.app.db
        .prepare("INSERT OR IGNORE INTO devices (id, user_id, name, platform, curve25519, ed25519, created_at, last_seen_at) VALUES (?, ?, 'd', 'desktop', 'c', 'e', '', '')")
        .run(id, user);
    ensure(b.user.id, "device-of-b");
    ensure(a.user.id, "device-of-a");
    const res = await insert("device-of-b");
    assert.equal(res.status, 200, res.text);
    const newest = (await list(a.token, chat, "?limit=1"))[0]!;
    assert.equal(newest["sender_device_id"], "device-of-b");
    assert.equal((await insert("device-of-a")).status, 400);
  });

  for (const query of ["?limit=0", "?limit=201", "?before=abc", "?after=-1", "?before=0", "?limit=1.5"]) {
    it(`refuses the page ${query}`, async () => {
      const res = await call(server, "GET", `/api/chats/${chat}/messages${query}`, { token: a.token });
      assert.equal(res.status, 400);
      assert.ok(isErrorBody(res.json));
    });
  }

  it("keeps threads apart from the main view, with their relations", async () => {
    const chat = await makeChat([a.user.id, b.user.id]);
    const root = await sent(a.token, chat);
    const sb = await connected(b.token);
    const grew = next(sb, "thread.updated");
    const reply = await sent(b.token, chat, { thread_root: root.id });
    assert.deepEqual(await grew, { chat_id: chat, message_id: root.id, reply_count: 1, last_reply_at: reply.created_at });
    sb.disconnect();
    await sent(a.token, chat, { kind: "reaction", relates_to: reply.id });
    await sent(a.token, chat, { kind: "notice", thread_root: root.id });
    const main = await list(a.token, chat);
    assert.deepEqual(main.map((m) => [m.id, m.reply_count]), [[root.id, 1]]);
    assert.deepEqual((await list(a.token, chat, `?thread=${root.id}`)).map((m) => [m.seq, m.kind]), [
      [2, "message"],
      [3, "reaction"],
      [4, "notice"],
    ]);
    assert.deepEqual((await list(a.token, chat, `?thread=${root.id}&kind=notice`)).map((m) => m.seq), [4]);
  });

  it("gives a message's surroundings with whether more lie either side", async () => {
    const around = await list(a.token, chat, "?after=59&limit=1");
    const res = await call(server, "GET", `/api/chats/${chat}/messages/${around[0]!.id}/context?limit=5`, { token: a.token });
    assert.deepEqual(res.json.messages.map((m: any) => m.seq), [58, 59, 60, 61, 62]);
    assert.equal(res.json.has_before, true);
    assert.equal(res.json.has_after, true);
    assert.equal(res.json.chat_kind, "direct");
    assert.ok(!("thread_root" in res.json));
    const first = (await list(a.token, chat, "?after=0&limit=1"))[0]!;
    const edge = await call(server, "GET", `/api/chats/${chat}/messages/${first.id}/context?limit=4`, { token: a.token });
    assert.deepEqual(edge.json.messages.map((m: any) => m.seq), [1, 2, 3]);
    assert.equal(edge.json.has_before, false);
  });
});

describe("hiding, deleting and clearing", () => {
  it("hides messages for the caller only and tells only the caller's devices", async () => {
    const chat = await makeChat([a.user.id, b.user.id]);
    const [m1, m2] = [await sent(b.token, chat), await sent(b.token, chat)];
    const sa = await connected(a.token);
    const sb = await connected(b.token);
    let bHeard = 0;
    sb.on("messages.hidden", () => bHeard++);
    const heard = next(sa, "messages.hidden");
    const res = await call(server, "POST", `/api/chats/${chat}/messages/hide`, { token: a.token, body: { message_ids: [m1!.id, "unknown"] } });
    assert.equal(res.status, 204);
    assert.deepEqual(await heard, { chat_id: chat, message_ids: [m1!.id] });
    assert.deepEqual((await list(a.token, chat)).map((m) => m.id), [m2!.id]);
    assert.equal((await list(b.token, chat)).length, 2);
    assert.equal((await chatOf(a.token, chat)).unread, 1);
    // b's socket is served in order: a later event arriving first proves nothing of a's came to b.
    const later = next(sb, "message.new");
    await sent(a.token, chat);
    await later;
    assert.equal(bHeard, 0);
    sa.disconnect();
    sb.disconnect();
  });

  it("deletes for everyone with a delete message, and answers 404 once the message is gone", async () => {
    const chat = await makeChat([a.user.id, b.user.id]);
    const mine = await sent(a.token, chat);
    assert.equal((await call(server, "DELETE", `/api/chats/${chat}/messages/${mine.id}`, { token: b.token })).status, 403);
    const sb = await connected(b.token);
    const told = next(sb, "message.new");
    assert.equal((await call(server, "DELETE", `/api/chats/${chat}/messages/${mine.id}`, { token: a.token })).status, 204);
    const notice = await told;
    assert.deepEqual([notice.kind, notice.relates_to, notice.seq, notice.sender_id], ["delete", mine.id, 2, a.user.id]);
    sb.disconnect();
    const [target] = await list(b.token, chat, "?kind=message");
    assert.deepEqual([target!.deleted, target!.envelope], [true, null]);
    const again = await call(server, "DELETE", `/api/chats/${chat}/messages/${mine.id}`, { token: a.token });
    assert.equal(again.status, 404);
    assert.ok(isErrorBody(again.json));
    assert.equal((await send(a.token, chat, { kind: "edit", relates_to: mine.id })).status, 404);
  });

  it("clears history for the caller only, up to the newest message", async () => {
    const chat = await makeChat([a.user.id, b.user.id]);
    await sent(b.token, chat);
    await sent(b.token, chat);
    const res = await call(server, "POST", `/api/chats/${chat}/clear`, { token: a.token, body: { delete: false } });
    assert.equal(res.status, 200);
    assert.deepEqual([res.json.cleared_seq, res.json.read_seq, res.json.unread, res.json.last_message], [2, 2, 0, null]);
    const later = await sent(b.token, chat);
    assert.deepEqual((await list(a.token, chat)).map((m) => m.id), [later.id]);
    assert.equal((await list(b.token, chat)).length, 3);
  });
});

describe("marks, unread counts and receipts", () => {
  it("raises marks only upwards, never past the newest message, and reading implies delivery", async () => {
    const chat = await makeChat([a.user.id, b.user.id]);
    for (let i = 0; i < 4; i++) await sent(a.token, chat, { mentions: i === 3 ? [b.user.id] : [] });
    await sent(a.token, chat, { silent: true });
    assert.deepEqual((({ unread, mentioned }) => ({ unread, mentioned }))(await chatOf(b.token, chat)), { unread: 4, mentioned: true });
    const sa = await connected(a.token);
    const receipt = next(sa, "receipt");
    const read = (seq: number) => call(server, "POST", `/api/chats/${chat}/read`, { token: b.token, body: { seq } });
    assert.equal((await read(3)).status, 204);
    assert.deepEqual(await receipt, { chat_id: chat, user_id: b.user.id, read_seq: 3, delivered_seq: 3 });
    sa.disconnect();
    await read(2);
    await call(server, "POST", `/api/chats/${chat}/delivered`, { token: b.token, body: { seq: 1 } });
    const record = await chatOf(b.token, chat);
    assert.deepEqual([record.read_seq, record.unread, record.mentioned], [3, 1, true]);
    assert.deepEqual(record.members.find((m: any) => m.user.id === b.user.id), {
      user: record.members.find((m: any) => m.user.id === b.user.id).user,
      role: "member",
      read_seq: 3,
      delivered_seq: 3,
    });
    await read(99);
    assert.deepEqual([(await chatOf(b.token, chat)).read_seq, (await chatOf(b.token, chat)).unread], [5, 0]);
    for (const seq of [0, -1, 1.5, "3"]) assert.equal((await read(seq as number)).status, 400);
  });

  it("marks a message and what follows unread for the caller, without moving the read mark others see", async () => {
    const chat = await makeChat([a.user.id, b.user.id]);
    const posted = [];
    for (let i = 0; i < 5; i++) posted.push(await sent(a.token, chat));
    await call(server, "POST", `/api/chats/${chat}/read`, { token: b.token, body: { seq: 5 } });
    const res = await call(server, "POST", `/api/chats/${chat}/unread-from`, { token: b.token, body: { message_id: posted[2]!.id } });
    assert.deepEqual([res.json.unread, res.json.marked_unread, res.json.read_seq], [3, true, 5]);
    const seenByA = (await chatOf(a.token, chat)).members.find((m: any) => m.user.id === b.user.id);
    assert.equal(seenByA.read_seq, 5);
    assert.equal((await call(server, "POST", `/api/chats/${chat}/unread-from`, { token: b.token, body: { message_id: "nope" } })).status, 404);
    await call(server, "POST", `/api/chats/${chat}/read`, { token: b.token, body: { seq: 5 } });
    const after = await chatOf(b.token, chat);
    assert.deepEqual([after.unread, after.marked_unread], [0, false]);
  });

  it("reports each recipient's delivery and reading of a message", async () => {
    const chat = await makeChat([a.user.id, b.user.id, thirdId], "group");
    const m = await sent(a.token, chat);
    await call(server, "POST", "/api/delivered", { token: b.token, body: { acks: [{ chat_id: chat, seq: 1 }] } });
    const info = (await call(server, "GET", `/api/chats/${chat}/messages/${m.id}/info`, { token: a.token })).json;
    assert.equal(info.sent_at, m.created_at);
    const byUser = Object.fromEntries(info.recipients.map((r: any) => [r.user_id, r]));
    assert.deepEqual(Object.keys(byUser).sort(), [b.user.id, thirdId].sort());
    assert.equal(byUser[b.user.id].delivered, true);
    assert.ok(Date.parse(byUser[b.user.id].delivered_at) >= Date.parse(m.created_at as string));
    assert.deepEqual([byUser[b.user.id].read, byUser[b.user.id].read_at], [false, null]);
    assert.deepEqual([byUser[thirdId].delivered, byUser[thirdId].delivered_at], [false, null]);
  });

  it("keeps last_message on the newest row, not on relations", async () => {
    const chat = await makeChat([a.user.id, b.user.id]);
    const m = await sent(a.token, chat);
    await sent(b.token, chat, { kind: "reaction", relates_to: m.id });
    const record = await chatOf(b.token, chat);
    assert.deepEqual([record.last_seq, record.last_message.id, record.unread], [2, m.id, 1]);
  });
});

describe("events reach members only", () => {
  it("sends message.new to every member, the sender included, and to no one else", async () => {
    const shared = await makeChat([a.user.id, b.user.id]);
    const aloneA = await makeChat([a.user.id]);
    const sa = await connected(a.token);
    const sb = await connected(b.token);
    const bSeen: string[] = [];
    sb.on("message.new", (m: any) => bSeen.push(m.chat_id));
    const aGot = next(sa, "message.new");
    await sent(a.token, aloneA);
    assert.equal((await aGot).chat_id, aloneA);
    const bGot = next(sb, "message.new");
    const posted = await sent(a.token, shared);
    assert.deepEqual(await bGot, posted);
    assert.deepEqual(bSeen, [shared]);
    sa.disconnect();
    sb.disconnect();
  });
});

describe("groups, members and invites", () => {
  it("runs a group's life: create, rename, add, roles, remove, invite, leave", async () => {
    server.app.db.prepare(`UPDATE users SET privacy = '{"groups_add":"nobody"}' WHERE id = ?`).run(thirdId);
    const created = await call(server, "POST", "/api/chats", { token: a.token, body: { kind: "group", title: " Team ", member_ids: [b.user.id, thirdId] } });
    assert.equal(created.status, 200);
    const chat = created.json.id as string;
    assert.deepEqual([created.json.title, created.json.role, created.json.member_count, created.json.can_add], ["Team", "owner", 2, true]);
    assert.deepEqual((await list(a.token, chat))[0]!.system, { actor: a.user.id, event: "created", title: "Team" });

    const sb = await connected(b.token);
    const updated = next(sb, "chat.updated");
    assert.equal((await call(server, "PATCH", `/api/chats/${chat}`, { token: a.token, body: { title: "Crew", about: "hi" } })).status, 204);
    assert.deepEqual(await updated, { chat_id: chat });
    assert.equal((await call(server, "PATCH", `/api/chats/${chat}`, { token: b.token, body: { title: "Mine" } })).status, 403);
    assert.equal((await call(server, "PATCH", `/api/chats/${chat}`, { token: a.token, body: { kind: "direct" } })).status, 400);

    const add = await call(server, "POST", `/api/chats/${chat}/members`, { token: a.token, body: { user_ids: [thirdId] } });
    assert.deepEqual(add.json, { skipped: [thirdId] });
    server.app.db.prepare(`UPDATE users SET privacy = '{}' WHERE id = ?`).run(thirdId);
    const joined = next(sb, "chat.updated");
    await call(server, "POST", `/api/chats/${chat}/members`, { token: a.token, body: { user_ids: [thirdId] } });
    assert.deepEqual(await joined, { chat_id: chat, members: [a.user.id, b.user.id, thirdId] });

    assert.equal((await call(server, "DELETE", `/api/chats/${chat}/members/${thirdId}`, { token: b.token })).status, 403);
    assert.equal((await call(server, "PATCH", `/api/chats/${chat}/members/${b.user.id}`, { token: a.token, body: { role: "owner" } })).status, 400);
    assert.equal((await call(server, "PATCH", `/api/chats/${chat}/members/${b.user.id}`, { token: a.token, body: { role: "admin" } })).status, 204);
    assert.equal((await call(server, "DELETE", `/api/chats/${chat}/members/${thirdId}`, { token: b.token })).status, 204);
    assert.equal((await call(server, "DELETE", `/api/chats/${chat}/members/${thirdId}`, { token: b.token })).status, 404);

    const old = (await call(server, "POST", `/api/chats/${chat}/invite`, { token: b.token })).json.code as string;
    const code = (await call(server, "POST", `/api/chats/${chat}/invite`, { token: a.token })).json.code as string;
    assert.notEqual(code, old);
    assert.equal((await call(server, "GET", `/api/invites/${old}`, { token: a.token })).status, 404);
    assert.deepEqual((await call(server, "GET", `/api/invites/${code}`, { token: a.token })).json, { chat_id: chat, title: "Crew", member_count: 2, about: "hi" });

    // The owner leaves: the admin becomes owner and the leaver hears of it once more.
    const sa = await connected(a.token);
    const leaving = next(sa, "chat.updated");
    assert.equal((await call(server, "DELETE", `/api/chats/${chat}/members/${a.user.id}`, { token: a.token })).status, 204);
    assert.deepEqual(await leaving, { chat_id: chat, members: [b.user.id] });
    assert.equal((await chatOf(b.token, chat)).role, "owner");
    assert.equal((await call(server, "GET", `/api/chats/${chat}`, { token: a.token })).status, 403);
    const rejoin = await call(server, "POST", `/api/invites/${code}/join`, { token: a.token });
    assert.deepEqual([rejoin.json.id, rejoin.json.role], [chat, "member"]);
    assert.deepEqual((await list(b.token, chat)).filter((m) => m.kind === "system").map((m) => (m.system as any).event), [
      "created", "renamed", "member_added", "role_changed", "member_removed", "member_left", "member_joined",
    ]);
    assert.equal((await call(server, "DELETE", `/api/chats/${chat}/invite`, { token: b.token })).status, 204);
    assert.equal((await call(server, "GET", `/api/invites/${code}`, { token: a.token })).status, 404);
    sa.disconnect();
    sb.disconnect();
  });

  it("changes chat-wide settings with the rights each chat kind asks for", async () => {
    const group = (await call(server, "POST", "/api/chats", { token: a.token, body: { kind: "group", title: "G", member_ids: [b.user.id] } })).json.id;
    const patch = (token: string, chat: string, body: unknown) => call(server, "PATCH", `/api/chats/${chat}`, { token, body });
    assert.equal((await patch(a.token, group, { disappear_after: 86400, only_admins_post: true })).status, 204);
    const record = await chatOf(b.token, group);
    assert.deepEqual([record.disappear_after, record.only_admins_post, record.assistant_allowed], [86400, true, true]);
    const posted = await sent(a.token, group);
    assert.equal(Date.parse(posted.expires_at as string) - Date.parse(posted.created_at as string), 86400 * 1000);
    // Members may still react and reply in threads, but not post.
    assert.equal((await send(b.token, group)).status, 403);
    assert.equal((await send(b.token, group, { kind: "reaction", relates_to: posted.id })).status, 200);
    assert.equal((await send(b.token, group, { thread_root: posted.id })).status, 200);
    for (const body of [{ disappear_after: 100 }, { only_admins_post: "yes" }, { assistant_allowed: 1 }, { title: "" }]) {
      assert.equal((await patch(a.token, group, body)).status, 400);
    }
    const direct = await makeChat([a.user.id, b.user.id]);
    assert.equal((await patch(b.token, direct, { assistant_allowed: false })).status, 204);
    assert.equal((await patch(b.token, direct, { title: "x" })).status, 400);
    const systems = [...(await list(a.token, group)), ...(await list(a.token, direct))].filter((m) => m.kind === "system").map((m) => m.system);
    assert.deepEqual(systems.slice(1), [
      { actor: a.user.id, event: "disappearing", seconds: "86400" },
      { actor: b.user.id, event: "assistant", allowed: "off" },
    ]);
    // Expired messages are gone from every view.
    server.app.db.prepare("UPDATE messages SET expires_at = '2000-01-01T00:00:00.000Z' WHERE id = ?").run(posted.id);
    assert.ok(!(await list(b.token, group)).some((m) => m.id === posted.id));
  });

  it("makes one direct chat per pair and refuses bad ones", async () => {
    const first = await call(server, "POST", "/api/chats", { token: b.token, body: { kind: "direct", user_id: thirdId } });
    const again = await call(server, "POST", "/api/chats", { token: b.token, body: { kind: "direct", user_id: thirdId } });
    assert.deepEqual([first.status, first.json.kind, first.json.role, again.json.id], [200, "direct", "member", first.json.id]);
    const bad: Array<[unknown, number]> = [
      [{ kind: "direct", user_id: b.user.id }, 400],
      [{ kind: "direct", user_id: "nobody" }, 404],
      [{ kind: "group", title: "  " }, 400],
      [{ kind: "group", title: "t", member_ids: ["nobody"] }, 404],
      [{ kind: "channel" }, 400],
      [[], 400],
    ];
    for (const [body, status] of bad) assert.equal((await call(server, "POST", "/api/chats", { token: b.token, body })).status, status);
    assert.equal((await call(server, "POST", `/api/chats/${first.json.id}/members`, { token: b.token, body: { user_ids: [a.user.id] } })).status, 400);
  });

  it("seeds a direct chat between the two demo accounts", async () => {
    const chats = (await call(server, "GET", "/api/chats", { token: a.token })).json as any[];
    assert.ok(chats.some((c) => c.kind === "direct" && c.members.some((m: any) => m.user.id === b.user.id)));
  });
});

describe("own chat settings", () => {
  it("keeps each member's own settings and refuses unknown ones", async () => {
    const chat = await makeChat([a.user.id, b.user.id]);
    const set = (token: string, body: unknown) => call(server, "PATCH", `/api/chats/${chat}/me`, { token, body });
    const res = await set(a.token, { starred: true, marked_unread: true, muted_until: "9999-12-31T23:59:59Z", ringtone: "bell" });
    assert.deepEqual([res.status, res.json.starred, res.json.marked_unread, res.json.muted_until, res.json.ringtone, res.json.pinned], [
      200, true, true, "9999-12-31T23:59:59Z", "bell", false,
    ]);
    assert.equal((await chatOf(b.token, chat)).starred, false);
    for (const body of [{ starred: "yes" }, { muted_until: "soon" }, { volume: 3 }]) assert.equal((await set(a.token, body)).status, 400);
    const polluting = { token: a.token, rawBody: '{"__proto__":{"starred":false}}', headers: { "Content-Type": "application/json" } };
    assert.equal((await call(server, "PATCH", `/api/chats/${chat}/me`, polluting)).status, 400);
    // Reading ends the unread mark even with nothing new to read.
    await call(server, "POST", `/api/chats/${chat}/read`, { token: a.token, body: { seq: 1 } });
    assert.equal((await chatOf(a.token, chat)).marked_unread, false);
  });

  it("brings an archived chat back on a new message unless the account keeps it archived", async () => {
    const chat = await makeChat([a.user.id, b.user.id]);
    for (const token of [a.token, b.token]) await call(server, "PATCH", `/api/chats/${chat}/me`, { token, body: { archived: true } });
    server.app.db.prepare("UPDATE users SET keep_archived = 1 WHERE id = ?").run(b.user.id);
    try {
      await sent(a.token, chat);
      assert.deepEqual([(await chatOf(a.token, chat)).archived, (await chatOf(b.token, chat)).archived], [false, true]);
      const res = await call(server, "POST", "/api/archive/read", { token: b.token });
      assert.ok(res.json.chat_ids.includes(chat));
      assert.deepEqual([(await chatOf(b.token, chat)).read_seq, (await chatOf(b.token, chat)).unread], [1, 0]);
    } finally {
      server.app.db.prepare("UPDATE users SET keep_archived = 0 WHERE id = ?").run(b.user.id);
    }
  });

  it("gives each user one chat with themselves", async () => {
    const first = await call(server, "POST", "/api/chats/self", { token: a.token });
    const again = await call(server, "POST", "/api/chats/self", { token: a.token });
    assert.deepEqual([first.json.kind, first.json.member_count, again.json.id], ["self", 1, first.json.id]);
    assert.notEqual((await call(server, "POST", "/api/chats/self", { token: b.token })).json.id, first.json.id);
  });
});

describe("stars and pins", () => {
  it("keeps each user's stars, newest first, and pages through all of them", async () => {
    const chat = await makeChat([a.user.id, b.user.id]);
    const ids: string[] = [];
    for (let i = 0; i < 53; i++) ids.push((await sent(b.token, chat)).id);
    const sa = await connected(a.token);
    const told = next(sa, "stars.updated");
    for (const id of ids) assert.equal((await call(server, "PUT", `/api/chats/${chat}/stars/${id}`, { token: a.token })).status, 204);
    assert.deepEqual(await told, { chat_id: chat, message_id: ids[0], starred: true });
    sa.disconnect();
    await call(server, "DELETE", `/api/chats/${chat}/stars/${ids[52]}`, { token: a.token });
    const listed = (await call(server, "GET", `/api/chats/${chat}/stars`, { token: a.token })).json;
    assert.deepEqual(listed, ids.slice(0, 52).reverse());
    assert.deepEqual((await call(server, "GET", `/api/chats/${chat}/stars`, { token: b.token })).json, []);
    const first = (await call(server, "GET", "/api/stars", { token: a.token })).json;
    const rest = (await call(server, "GET", `/api/stars?before=${first.next}`, { token: a.token })).json;
    assert.deepEqual([...first.items, ...rest.items].map((m: any) => m.id), listed);
    assert.equal(rest.next, null);
    assert.equal((await call(server, "PUT", `/api/chats/${chat}/stars/nope`, { token: a.token })).status, 404);
    assert.equal((await call(server, "GET", "/api/stars?before=x", { token: a.token })).status, 400);
  });

  it("pins for everyone, for a chosen time, and answers the new list", async () => {
    const chat = await makeChat([a.user.id, b.user.id]);
    const [m1, m2] = [await sent(a.token, chat), await sent(a.token, chat)];
    const sb = await connected(b.token);
    const told = next(sb, "pins.updated");
    const pinned = await call(server, "PUT", `/api/chats/${chat}/pins/${m1!.id}`, { token: a.token, body: { duration: "24h" } });
    assert.deepEqual(await told, { chat_id: chat });
    sb.disconnect();
    assert.deepEqual(pinned.json.map((p: any) => [p.message.id, p.pinned_by]), [[m1!.id, a.user.id]]);
    await call(server, "PUT", `/api/chats/${chat}/pins/${m2!.id}`, { token: b.token });
    assert.equal((await call(server, "PUT", `/api/chats/${chat}/pins/${m2!.id}`, { token: b.token, body: { duration: "1y" } })).status, 400);
    server.app.db.prepare("UPDATE pins SET expires_at = '2000-01-01T00:00:00.000Z' WHERE message_id = ?").run(m1!.id);
    assert.deepEqual((await call(server, "GET", `/api/chats/${chat}/pins`, { token: b.token })).json.map((p: any) => p.message.id), [m2!.id]);
    assert.deepEqual((await call(server, "DELETE", `/api/chats/${chat}/pins/${m2!.id}`, { token: a.token })).json, []);
    assert.deepEqual((await list(a.token, chat)).filter((m) => m.kind === "system").map((m) => (m.system as any).event), ["pinned", "pinned"]);
  });
});

describe("scheduled messages and reminders", () => {
  it("posts a scheduled message at its time, or at once when asked, and tells the sender", async () => {
    const chat = await makeChat([a.user.id, b.user.id]);
    const schedule = (sendAt: string, clientId = randomUUID()) =>
      call(server, "POST", `/api/chats/${chat}/scheduled`, { token: a.token, body: { client_id: clientId, envelope: { c: 1 }, send_at: sendAt } });
    const later = await schedule(new Date(Date.now() + 3_600_000).toISOString());
    assert.deepEqual(Object.keys(later.json).sort(), ["chat_id", "client_id", "id", "send_at", "thread_root"]);
    assert.deepEqual((await call(server, "GET", `/api/scheduled?chat_id=${chat}`, { token: a.token })).json, [later.json]);
    assert.deepEqual((await call(server, "GET", "/api/scheduled", { token: b.token })).json, []);
    assert.equal((await call(server, "PATCH", `/api/scheduled/${later.json.id}`, { token: b.token, body: { send_at: new Date().toISOString() } })).status, 404);
    assert.equal((await schedule("next week")).status, 400);
    assert.equal((await schedule(new Date(Date.now() + 3_600_000).toISOString(), later.json.client_id)).status, 409);

    const sa = await connected(a.token);
    const sentNow = next(sa, "scheduled.updated");
    assert.equal((await call(server, "POST", `/api/scheduled/${later.json.id}/send`, { token: a.token })).status, 204);
    assert.deepEqual(await sentNow, { sent: later.json.client_id });
    const arrived = next(sa, "message.new");
    const due = await schedule(new Date(Date.now() - 1000).toISOString());
    assert.equal((await arrived).client_id, due.json.client_id);
    sa.disconnect();
    const stored = await list(b.token, chat);
    assert.deepEqual(stored.map((m) => [m.client_id, m.sender_id, m.envelope]), [
      [later.json.client_id, a.user.id, { c: 1 }],
      [due.json.client_id, a.user.id, { c: 1 }],
    ]);
    assert.deepEqual((await call(server, "GET", "/api/scheduled", { token: a.token })).json, []);
  });

  it("notifies a reminder at its time and keeps done ones apart", async () => {
    const chat = await makeChat([a.user.id, b.user.id]);
    const m = await sent(b.token, chat);
    const sa = await connected(a.token);
    // One event for the new reminder, one when it comes due.
    const bothEvents = new Promise<void>((resolve) => {
      let seen = 0;
      sa.on("reminders.updated", () => ++seen === 2 && resolve());
    });
    const remind = (messageId: string, at: string) =>
      call(server, "POST", `/api/chats/${chat}/reminders`, { token: a.token, body: { message_id: messageId, remind_at: at } });
    assert.equal((await remind(m.id, new Date(Date.now() - 1000).toISOString())).status, 204);
    await bothEvents;
    sa.disconnect();
    const [reminder] = (await call(server, "GET", "/api/reminders", { token: a.token })).json;
    assert.deepEqual([reminder.chat_id, reminder.message.id, reminder.notified, reminder.done], [chat, m.id, true, false]);
    assert.equal((await remind("nope", new Date().toISOString())).status, 404);
    assert.equal((await call(server, "PATCH", `/api/reminders/${reminder.id}`, { token: a.token, body: { done: true } })).status, 204);
    assert.deepEqual((await call(server, "GET", "/api/reminders", { token: a.token })).json, []);
    assert.deepEqual((await call(server, "GET", "/api/reminders?done=true", { token: a.token })).json.map((r: any) => r.id), [reminder.id]);
    assert.equal((await call(server, "PATCH", `/api/reminders/${reminder.id}`, { token: a.token, body: { snooze: 1 } })).status, 400);
    assert.equal((await call(server, "DELETE", `/api/reminders/${reminder.id}`, { token: b.token })).status, 404);
    assert.equal((await call(server, "DELETE", `/api/reminders/${reminder.id}`, { token: a.token })).status, 204);
  });
});

describe("send fault hook", () => {
  it("answers the next posts with the chosen status, then stores again", async () => {
    const chat = await makeChat([a.user.id]);
    const setFault = (body: unknown) => call(server, "POST", "/test/send-faults", { body });
    assert.equal((await setFault({ count: 2, status: 429, retry_after: 30 })).status, 204);
    for (let i = 0; i < 2; i++) {
      const res = await send(a.token, chat);
      assert.equal(res.status, 429);
      assert.ok(isErrorBody(res.json) && Date.parse(res.json.retry_at) > Date.now());
    }
    await setFault({ count: 1, status: 503 });
    assert.equal((await send(a.token, chat)).status, 503);
    assert.equal((await sent(a.token, chat)).seq, 1);
    await setFault({ count: 5, status: 403 });
    await setFault({ count: 0, status: 403 });
    assert.equal((await send(a.token, chat)).status, 200);
    assert.equal((await setFault({ count: 1, status: 200 })).status, 400);
  });
});

describe("session revoke hook", () => {
  it("makes every token of the user answer 401 and leaves other users signed in", async () => {
    const c = await signIn(server, DEMO_A);
    const revoke = (body: unknown) => call(server, "POST", "/test/sessions/revoke", { body });
    const revoked = await revoke({ user_id: c.user.id });
    assert.equal(revoked.status, 200, revoked.text);
    assert.ok(revoked.json.revoked >= 2); // a's and c's tokens
    for (const token of [a.token, c.token]) assert.equal((await call(server, "GET", "/api/me", { token })).status, 401);
    assert.equal((await call(server, "GET", "/api/me", { token: b.token })).status, 200);
    assert.equal((await revoke({ user_id: "nobody" })).status, 400);
    a = await signIn(server, DEMO_A);
  });
});
