import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { io, type Socket } from "socket.io-client";
import { call, DEMO_A, DEMO_B, signIn, startTestServer, type TestServer } from "./helpers.js";

let server: TestServer;
const open: Socket[] = [];

before(async () => {
  server = await startTestServer();
});
after(async () => {
  for (const s of open) s.disconnect();
  await server.dispose();
});

type Transport = "websocket" | "polling";

type Outcome = { connected: true } | { connected: false; message: string; data: unknown };
const outcomes = new WeakMap<Socket, Promise<Outcome>>();

function connect(auth: unknown, transport: Transport = "websocket"): Socket {
  const socket = io(server.url, {
    path: "/socket.io",
    auth: auth as Record<string, unknown>,
    transports: [transport],
    reconnection: false,
    forceNew: true,
    timeout: 5000,
  });
  open.push(socket);
  // Listen from the start: the connection may be made before anyone awaits it.
  outcomes.set(
    socket,
    new Promise((resolve) => {
      socket.once("connect", () => resolve({ connected: true }));
      socket.once("connect_error", (err: Error & { data?: unknown }) =>
        resolve({ connected: false, message: err.message, data: err.data }),
      );
    }),
  );
  return socket;
}

/** Settles with "connected" or the refusal the server sent. */
const outcome = (socket: Socket) => outcomes.get(socket)!;

function nextEvent(socket: Socket, event: string): Promise<unknown> {
  return new Promise((resolve) => socket.once(event, (payload: unknown) => resolve(payload)));
}

describe("realtime handshake", () => {
  for (const transport of ["websocket", "polling"] as const) {
    it(`accepts a signed-in user's token over ${transport}`, async () => {
      const { token, user } = await signIn(server, DEMO_A);
      const socket = connect({ token }, transport);
      assert.deepEqual(await outcome(socket), { connected: true });
      const sockets = await server.app.realtime.socketsOf(user.id);
      assert.ok(sockets.some((d) => d.userId === user.id && d.away === false));
      socket.disconnect();
    });
  }

  const refused: Array<{ name: string; auth: () => Promise<unknown> }> = [
    { name: "no auth at all", auth: async () => ({}) },
    { name: "an unknown token", auth: async () => ({ token: "bm8tc3VjaC10b2tlbi1hdC1hbGwtaGVyZS0wMTIzNDU2Nzg" }) },
    { name: "a token that is not text", auth: async () => ({ token: { nested: true } }) },
    { name: "an empty token", auth: async () => ({ token: "", away: true }) },
    {
      name: "a token that was signed out",
      auth: async () => {
        const { token } = await signIn(server, DEMO_B);
        assert.equal((await call(server, "POST", "/auth/logout", { token })).status, 204);
        return { token };
      },
    },
  ];
  for (const c of refused) {
    it(`refuses ${c.name}`, async () => {
      const result = await outcome(connect(await c.auth()));
      assert.equal(result.connected, false);
      if (result.connected) return;
      assert.equal(result.message, "Not signed in.");
      assert.deepEqual(result.data, { detail: "Not signed in.", error: "unauthorized" });
    });
  }
});

describe("realtime delivery", () => {
  it("reaches every socket of the addressed user and no one else", async () => {
    const a = await signIn(server, DEMO_A);
    const b = await signIn(server, DEMO_B);
    const a1 = connect({ token: a.token });
    const a2 = connect({ token: (await signIn(server, DEMO_A)).token }, "polling");
    const b1 = connect({ token: b.token });
    for (const s of [a1, a2, b1]) assert.deepEqual(await outcome(s), { connected: true });

    let bGot = 0;
    b1.on("chat.updated", () => bGot++);
    const got = Promise.all([nextEvent(a1, "chat.updated"), nextEvent(a2, "chat.updated")]);
    server.app.realtime.toUser(a.user.id, "chat.updated", { chat_id: "c-1" });
    assert.deepEqual(await got, [{ chat_id: "c-1" }, { chat_id: "c-1" }]);

    // b's socket is still served: an event to b arrives, and nothing of a's came first.
    const bEvent = nextEvent(b1, "reminders.updated");
    server.app.realtime.toUser(b.user.id, "reminders.updated");
    await bEvent;
    assert.equal(bGot, 0);
    for (const s of [a1, a2, b1]) s.disconnect();
  });

  it("cuts off the sockets of a session when it signs out, and only those", async () => {
    const first = await signIn(server, DEMO_A);
    const second = await signIn(server, DEMO_A);
    const s1 = connect({ token: first.token });
    const s2 = connect({ token: second.token });
    for (const s of [s1, s2]) assert.deepEqual(await outcome(s), { connected: true });

    const dropped = new Promise<string>((resolve) => s1.once("disconnect", (reason) => resolve(reason)));
    assert.equal((await call(server, "POST", "/auth/logout", { token: first.token })).status, 204);
    assert.equal(await dropped, "io server disconnect");
    assert.equal(s2.connected, true);

    const still = nextEvent(s2, "me.updated");
    server.app.realtime.toUser(first.user.id, "me.updated");
    await still;
    s2.disconnect();
  });

  it("survives events with payloads of any shape", async () => {
    const { token, user } = await signIn(server, DEMO_B);
    const s = connect({ token, away: "no" });
    assert.deepEqual(await outcome(s), { connected: true });
    const junk: unknown[] = [undefined, null, 1, "x", [], { away: "yes" }, [[{}]], { away: { away: true } }];
    for (const event of ["heartbeat", "away", "typing", "unknown.event"]) {
      for (const payload of junk) s.emit(event, payload);
    }
    s.emit("away", { away: true });
    // Events are handled in order, so once the last one shows, all the junk was handled.
    for (let i = 0; i < 200; i++) {
      const sockets = await server.app.realtime.socketsOf(user.id);
      if (sockets.some((d) => d.away)) break;
      await new Promise((r) => setTimeout(r, 10));
    }
    assert.ok((await server.app.realtime.socketsOf(user.id)).some((d) => d.away));
    assert.equal(s.connected, true);
    s.disconnect();
  });
});
