import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { io, type Socket } from "socket.io-client";
import { call, DEMO_A, DEMO_B, signIn, startTestServer, type TestServer } from "./helpers.js";

let server: TestServer;
let a: { token: string; user: { id: string } };
let b: { token: string; user: { id: string } };

before(async () => {
  server = await startTestServer(undefined, { testHooks: true });
  a = await signIn(server, DEMO_A);
  b = await signIn(server, DEMO_B);
});
after(() => server.dispose());

async function makeChat(memberIds: string[], lastSeq: number): Promise<string> {
  const res = await call(server, "POST", "/test/chats", { body: { member_ids: memberIds, last_seq: lastSeq } });
  assert.equal(res.status, 200);
  return res.json.id as string;
}

async function connected(token: string, transports: Array<"websocket" | "polling"> = ["websocket"]): Promise<Socket> {
  const socket = io(server.url, { auth: { token }, transports, reconnection: false, forceNew: true });
  await new Promise<void>((resolve, reject) => {
    socket.once("connect", () => resolve());
    socket.once("connect_error", reject);
  });
  return socket;
}

const marksOf = async (token: string, chatId: string) => {
  const chats = (await call(server, "GET", "/api/chats", { token })).json as Array<{ id: string; members: any[] }>;
  return Object.fromEntries(chats.find((c) => c.id === chatId)!.members.map((m) => [m.user.id, m.delivered_seq]));
};

describe("chat list and delivered marks", () => {
  it("lists only the caller's chats, each with every member's marks", async () => {
    const shared = await makeChat([a.user.id, b.user.id], 4);
    const onlyB = await makeChat([b.user.id], 1);
    const chats = (await call(server, "GET", "/api/chats", { token: a.token })).json as Array<Record<string, any>>;
    const ids = chats.map((c) => c.id);
    assert.ok(ids.includes(shared) && !ids.includes(onlyB));
    const chat = chats.find((c) => c.id === shared)!;
    assert.equal(chat.last_seq, 4);
    assert.equal(chat.member_count, 2);
    assert.deepEqual(chat.members.map((m: any) => [m.user.id, m.read_seq, m.delivered_seq]), [
      [a.user.id, 0, 0],
      [b.user.id, 0, 0],
    ]);
    assert.equal((await call(server, "GET", "/api/chats")).status, 401);
  });

  it("raises marks, never past the newest message nor downwards, and tells the members", async () => {
    const chat = await makeChat([a.user.id, b.user.id], 5);
    const elsewhere = await makeChat([b.user.id], 5);
    const watcher = await connected(b.token, ["polling"]);
    const receipt = new Promise((resolve) => watcher.once("receipt", resolve));
    const acks = [
      { chat_id: chat, seq: 9 },
      { chat_id: elsewhere, seq: 2 },
      { chat_id: "no-such-chat", seq: 1 },
    ];
    assert.equal((await call(server, "POST", "/api/delivered", { token: a.token, body: { acks } })).status, 204);
    assert.deepEqual(await receipt, { chat_id: chat, user_id: a.user.id, read_seq: 0, delivered_seq: 5 });
    assert.deepEqual(await marksOf(a.token, chat), { [a.user.id]: 5, [b.user.id]: 0 });
    assert.deepEqual(await marksOf(b.token, elsewhere), { [b.user.id]: 0 });

    const lower = await call(server, "POST", `/api/chats/${chat}/delivered`, { token: a.token, body: { seq: 2 } });
    assert.equal(lower.status, 204);
    assert.deepEqual(await marksOf(a.token, chat), { [a.user.id]: 5, [b.user.id]: 0 });
    assert.equal((await call(server, "POST", `/api/chats/${elsewhere}/delivered`, { token: a.token, body: { seq: 1 } })).status, 403);
    watcher.disconnect();
  });

  const refused: Array<[string, unknown]> = [
    ["no list", {}],
    ["a mark without a seq", { acks: [{ chat_id: "c" }] }],
    ["a seq of zero", { acks: [{ chat_id: "c", seq: 0 }] }],
    ["a fractional seq", { acks: [{ chat_id: "c", seq: 1.5 }] }],
    ["more than 500 marks", { acks: Array.from({ length: 501 }, (_, i) => ({ chat_id: `c${i}`, seq: 1 })) }],
  ];
  for (const [name, body] of refused) {
    it(`refuses ${name}`, async () => {
      const res = await call(server, "POST", "/api/delivered", { token: a.token, body });
      assert.equal(res.status, 400);
    });
  }
});

describe("typing relay and test hooks", () => {
  it("passes a typing flag to the chat's other members only", async () => {
    const chat = await makeChat([a.user.id, b.user.id], 0);
    const sa = await connected(a.token);
    const sb = await connected(b.token);
    let echoed = 0;
    sa.on("typing", () => echoed++);
    const got = new Promise((resolve) => sb.once("typing", resolve));
    sa.emit("typing", { chat_id: "not-a-member", active: true });
    sa.emit("typing", { chat_id: chat, active: "yes" });
    sa.emit("typing", { chat_id: chat, active: true });
    assert.deepEqual(await got, { chat_id: chat, user_id: a.user.id, active: true });
    assert.equal(echoed, 0);
    sa.disconnect();
    sb.disconnect();
  });

  it("emits test events in order, stamped when asked", async () => {
    const socket = await connected(a.token);
    const seen: any[] = [];
    const done = new Promise<void>((resolve) =>
      socket.on("message.new", (m) => {
        seen.push(m);
        if (seen.length === 3) resolve();
      }),
    );
    const body = { user_id: a.user.id, event: "message.new", payload: { seq: 1 }, count: 3, interval_ms: 1, stamp: true };
    assert.deepEqual((await call(server, "POST", "/test/emit", { body })).json, { sent: 3 });
    await done;
    for (const m of seen) assert.ok(m.seq === 1 && /^\d+$/.test(m.sent_ns));
    socket.disconnect();
  });

  it("has no test routes and no WebSocket refusal unless asked", async () => {
    const plain = await startTestServer();
    try {
      const res = await call(plain, "POST", "/test/emit", { body: { user_id: a.user.id, event: "x" } });
      assert.equal(res.status, 404);
    } finally {
      await plain.dispose();
    }
    const pollingOnly = await startTestServer(undefined, { pollingOnly: true });
    try {
      const { token } = await signIn(pollingOnly, DEMO_A);
      const socket = io(pollingOnly.url, { auth: { token }, transports: ["websocket"], reconnection: false, forceNew: true });
      await new Promise<void>((resolve) => socket.once("connect_error", () => resolve()));
      socket.disconnect();
      const polling = io(pollingOnly.url, { auth: { token }, transports: ["polling"], reconnection: false, forceNew: true });
      await new Promise<void>((resolve) => polling.once("connect", () => resolve()));
      polling.disconnect();
    } finally {
      await pollingOnly.dispose();
    }
  });
});
