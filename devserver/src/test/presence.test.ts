import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { io, type Socket } from "socket.io-client";
import { call, DEMO_A, DEMO_B, DEMO_C, signIn, startTestServer, type TestServer } from "./helpers.js";

let server: TestServer;

before(async () => {
  server = await startTestServer();
});
after(async () => {
  await server.dispose();
});

function connected(token: string): Promise<Socket> {
  const socket = io(server.url, { path: "/socket.io", auth: { token }, transports: ["websocket"], reconnection: false, forceNew: true });
  return new Promise((resolve, reject) => {
    socket.once("connect", () => resolve(socket));
    socket.once("connect_error", reject);
  });
}

async function waitUntil(condition: () => boolean) {
  for (let i = 0; i < 200 && !condition(); i++) await new Promise((done) => setTimeout(done, 25));
  assert.ok(condition(), "the event never came");
}

describe("presence", () => {
  it("says who is connected and when they were last seen, for known users only", async () => {
    const a = await signIn(server, DEMO_A);
    const b = await signIn(server, DEMO_B);
    const ids = `${b.user.id},nobody-here,${b.user.id}`;
    const offline = await call(server, "GET", `/api/presence?ids=${ids}`, { token: a.token });
    assert.equal(offline.status, 200);
    assert.deepEqual(Object.keys(offline.json), [b.user.id]);
    assert.equal(offline.json[b.user.id].online, false);
    assert.equal(typeof offline.json[b.user.id].last_seen, "string");

    const socket = await connected(b.token);
    try {
      const online = await call(server, "GET", `/api/presence?ids=${b.user.id}`, { token: a.token });
      assert.equal(online.json[b.user.id].online, true);

      const hidden = await call(server, "PATCH", "/api/me/privacy", { token: b.token, body: { last_seen_visibility: "nobody" } });
      assert.equal(hidden.status, 200);
      const private_ = await call(server, "GET", `/api/presence?ids=${b.user.id}`, { token: a.token });
      assert.deepEqual(private_.json[b.user.id], { online: false, last_seen: null });
    } finally {
      socket.disconnect();
    }
  });

  it("tells the people who share a chat when someone comes online and goes offline", async () => {
    const a = await signIn(server, DEMO_A);
    const b = await signIn(server, DEMO_B);
    const c = await signIn(server, DEMO_C);
    await call(server, "PATCH", "/api/me/privacy", { token: b.token, body: { last_seen_visibility: "everyone" } });
    const heardByA: unknown[] = [];
    const heardByC: unknown[] = [];
    const socketA = await connected(a.token);
    const socketC = await connected(c.token);
    socketA.on("presence", (payload: { user_id: string }) => payload.user_id === b.user.id && heardByA.push(payload));
    socketC.on("presence", (payload: { user_id: string }) => payload.user_id === b.user.id && heardByC.push(payload));
    try {
      const socketB = await connected(b.token);
      const second = await connected(b.token);
      await waitUntil(() => heardByA.length === 1);
      assert.equal((heardByA[0] as { online: boolean }).online, true);
      socketB.disconnect();
      second.disconnect();
      await waitUntil(() => heardByA.length === 2);
      assert.equal((heardByA[1] as { online: boolean }).online, false, "one socket closing of two announced the user gone");
      // Demo C shares no chat with Demo B.
      assert.deepEqual(heardByC, []);
    } finally {
      socketA.disconnect();
      socketC.disconnect();
    }
  });

  it("refuses too many ids at once and needs a session", async () => {
    const a = await signIn(server, DEMO_A);
    const many = Array.from({ length: 201 }, (_, i) => `u${i}`).join(",");
    assert.equal((await call(server, "GET", `/api/presence?ids=${many}`, { token: a.token })).status, 400);
    assert.equal((await call(server, "GET", "/api/presence?ids=x")).status, 401);
  });
});
