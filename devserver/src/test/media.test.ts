import assert from "node:assert/strict";
import { createHash, randomBytes } from "node:crypto";
import { after, before, describe, it } from "node:test";
import { MAX_OBJECT_SIZE, MIN_PART_SIZE, MULTIPART_LIFETIME_MS } from "../media.js";
import { URL_LIFETIME_S } from "../storage.js";
import { call, DEMO_A, DEMO_B, isErrorBody, signIn, startTestServer, tempDir, type TestServer } from "./helpers.js";

let server: TestServer;
let a: string;
let b: string;
let aId: string;
let bId: string;
let chat: string;
/** Added to the server's clock, to expire addresses and uploads. */
let clockShift = 0;

before(async () => {
  server = await startTestServer(undefined, { testHooks: true, now: () => Date.now() + clockShift });
  const sa = await signIn(server, DEMO_A);
  const sb = await signIn(server, DEMO_B);
  a = sa.token;
  b = sb.token;
  aId = sa.user.id;
  bId = sb.user.id;
  chat = await makeChat([aId, bId]);
});
after(() => server.dispose());

const makeChat = async (memberIds: string[]) => (await call(server, "POST", "/test/chats", { body: { member_ids: memberIds } })).json.id as string;

interface Stored { status: number; headers: Headers; bytes: Buffer }

async function storage(url: string, init: RequestInit = {}): Promise<Stored> {
  const res = await fetch(url, init);
  return { status: res.status, headers: res.headers, bytes: Buffer.from(await res.arrayBuffer()) };
}

const put = (url: string, bytes: Buffer) => storage(url, { method: "PUT", body: new Uint8Array(bytes) });
const md5 = (bytes: Buffer) => `"${createHash("md5").update(bytes).digest("hex")}"`;
const log = async (s: TestServer = server) => (await call(s, "GET", "/test/storage-log")).json.entries as Array<Record<string, unknown>>;
const faults = (body: unknown) => call(server, "POST", "/test/storage-faults", { body });

async function single(bytes: Buffer, token = a, chatId: string | undefined = chat) {
  const created = await call(server, "POST", "/api/media/uploads", { token, body: { chat_id: chatId, size: bytes.length } });
  assert.equal(created.status, 200, created.text);
  assert.equal((await put(created.json.url, bytes)).status, 200);
  return created.json as { key: string; url: string };
}

async function downloadUrl(key: string, token = a, s: TestServer = server) {
  const res = await call(s, "GET", `/api/media/url?key=${key}&v=2`, { token });
  assert.equal(res.status, 200, res.text);
  return res.json.url as string;
}

/** A multipart upload of `parts` parts of the smallest size, the last one shorter. */
async function multipart(s: TestServer, token: string, parts: number) {
  const bytes = randomBytes(MIN_PART_SIZE * (parts - 1) + 1000);
  const chatId = s === server ? chat : undefined;
  const res = await call(s, "POST", "/api/media/multipart", { token, body: { chat_id: chatId, size: bytes.length, part_size: MIN_PART_SIZE } });
  assert.equal(res.status, 200, res.text);
  assert.deepEqual({ parts: res.json.parts, part_size: res.json.part_size }, { parts, part_size: MIN_PART_SIZE });
  const key = res.json.key as string;
  const body = (part: number) => bytes.subarray((part - 1) * MIN_PART_SIZE, part * MIN_PART_SIZE);
  const calls = multipartAt(s, token, key);
  const send = async (numbers: number[]) => {
    const given = await calls.urls(numbers);
    for (const part of numbers) {
      const answer = await put(given[String(part)]!, body(part));
      assert.equal(answer.status, 200);
      assert.equal(answer.headers.get("etag"), md5(body(part)));
    }
  };
  return { key, bytes, body, send, ...calls };
}

/** The service calls of one multipart upload, on any server. */
function multipartAt(s: TestServer, token: string, key: string) {
  return {
    urls: async (numbers: number[]) => {
      const answer = await call(s, "POST", "/api/media/multipart/urls", { token, body: { key, parts: numbers } });
      assert.equal(answer.status, 200, answer.text);
      return answer.json.urls as Record<string, string>;
    },
    /** The stored part numbers, or the status that refused to list them. */
    stored: async () => {
      const answer = await call(s, "GET", `/api/media/multipart/parts?key=${key}`, { token });
      return answer.status === 200 ? (answer.json.parts as Array<{ part: number }>).map((p) => p.part) : answer.status;
    },
    complete: () => call(s, "POST", "/api/media/multipart/complete", { token, body: { key } }),
  };
}

describe("single uploads", () => {
  it("stores the object and serves byte ranges of it to chat members only", async () => {
    const bytes = randomBytes(1000);
    const { key } = await single(bytes);
    const url = await downloadUrl(key, b);
    const cases: Array<[string | undefined, number, Buffer | undefined, string | null]> = [
      [undefined, 200, bytes, null],
      ["bytes=0-9", 206, bytes.subarray(0, 10), "bytes 0-9/1000"],
      ["bytes=990-", 206, bytes.subarray(990), "bytes 990-999/1000"],
      ["bytes=-4", 206, bytes.subarray(996), "bytes 996-999/1000"],
      ["bytes=500-5000", 206, bytes.subarray(500), "bytes 500-999/1000"],
      ["bytes=1000-", 416, undefined, "bytes */1000"],
      ["bytes=-0", 416, undefined, "bytes */1000"],
      ["bytes=9-3", 200, bytes, null],
      ["bytes=0-1,5-6", 200, bytes, null],
      ["items=0-1", 200, bytes, null],
    ];
    for (const [range, status, body, contentRange] of cases) {
      const got = await storage(url, range === undefined ? {} : { headers: { Range: range } });
      assert.equal(got.status, status, `${range}`);
      assert.equal(got.headers.get("content-range"), contentRange, `${range}`);
      if (body) assert.ok(got.bytes.equals(body), `${range}`);
    }
    const head = await storage(url, { method: "HEAD" });
    assert.deepEqual([head.status, head.headers.get("content-length"), head.bytes.length], [200, "1000", 0]);

    const elsewhere = await single(randomBytes(16), a, await makeChat([aId]));
    assert.equal((await call(server, "GET", `/api/media/url?key=${elsewhere.key}`, { token: b })).status, 404, "not in the object's chat");
    const chatless = await single(randomBytes(16), a, undefined);
    assert.equal((await call(server, "GET", `/api/media/url?key=${chatless.key}`, { token: b })).status, 200, "an object outside any chat");
  });

  it("gives no download address before the bytes arrive, and refuses a body of another length", async () => {
    const created = await call(server, "POST", "/api/media/uploads", { token: a, body: { size: 100 } });
    assert.equal((await call(server, "GET", `/api/media/url?key=${created.json.key}`, { token: a })).status, 404);
    for (const length of [99, 101]) assert.equal((await put(created.json.url, randomBytes(length))).status, 400);
    assert.equal((await put(created.json.url, Buffer.alloc(100))).status, 200);
    assert.equal((await call(server, "GET", `/api/media/url?key=${created.json.key}`, { token: a })).status, 200);
  });

  it("checks who asks and what they ask for", async () => {
    const lonely = await makeChat([bId]);
    const cases: Array<[string, string, unknown, string | undefined, number]> = [
      ["POST", "/api/media/uploads", { size: 10 }, undefined, 401],
      ["POST", "/api/media/uploads", { size: -1 }, a, 400],
      ["POST", "/api/media/uploads", { size: 1.5 }, a, 400],
      ["POST", "/api/media/uploads", { size: "10" }, a, 400],
      ["POST", "/api/media/uploads", { size: MAX_OBJECT_SIZE + 1 }, a, 413],
      ["POST", "/api/media/uploads", { size: 10, chat_id: lonely }, a, 403],
      ["POST", "/api/media/uploads", { size: 10, chat_id: "no-such-chat" }, a, 404],
      ["POST", "/api/media/uploads", { size: 10, purpose: 7 }, a, 400],
      ["POST", "/api/media/multipart", { size: 10 }, a, 400],
      ["POST", "/api/media/multipart", { size: 10, part_size: MIN_PART_SIZE - 1 }, a, 400],
      ["POST", "/api/media/multipart", { size: MAX_OBJECT_SIZE + 1, part_size: MIN_PART_SIZE }, a, 413],
      ["POST", "/api/media/multipart/urls", { key: "0".repeat(32), parts: [1] }, a, 404],
      ["POST", "/api/media/multipart/complete", { key: "../x" }, a, 404],
      ["GET", "/api/media/url?key=" + "0".repeat(32), undefined, a, 404],
      ["GET", "/api/media/url?key=x&v=3", undefined, a, 400],
      ["GET", "/api/media/multipart/parts", undefined, a, 404],
      ["DELETE", "/api/media/multipart?key=", undefined, a, 404],
    ];
    for (const [method, path, body, token, status] of cases) {
      const res = await call(server, method, path, { ...(token === undefined ? {} : { token }), ...(body === undefined ? {} : { body }) });
      assert.equal(res.status, status, `${method} ${path} ${JSON.stringify(body)}: ${res.text}`);
      assert.ok(isErrorBody(res.json));
    }
  });
});

describe("multipart uploads", () => {
  it("lists the stored parts, refuses to complete with one missing, and completes once all arrived", async () => {
    const m = await multipart(server, a, 3);
    await m.send([1, 3]);
    assert.deepEqual(await m.stored(), [1, 3]);
    const early = await m.complete();
    assert.deepEqual([early.status, early.json.error], [409, "parts_missing"]);
    await m.send([2]);
    for (let i = 0; i < 2; i++) assert.equal((await m.complete()).status, 200, "a repeated completion succeeds too");
    assert.equal(await m.stored(), 409);
    const whole = await storage(await downloadUrl(m.key, b));
    assert.ok(whole.bytes.equals(m.bytes));

    const urls = await call(server, "POST", "/api/media/multipart/urls", { token: a, body: { key: m.key, parts: [1] } });
    assert.equal(urls.status, 409);
  });

  it("gives part addresses only for the owner's parts in range", async () => {
    const m = await multipart(server, a, 2);
    for (const [token, parts, status] of [
      [a, [0], 400],
      [a, [3], 400],
      [a, [1.5], 400],
      [a, [], 400],
      [a, "1", 400],
      [b, [1], 404],
    ] as const) {
      const res = await call(server, "POST", "/api/media/multipart/urls", { token, body: { key: m.key, parts } });
      assert.equal(res.status, status, JSON.stringify(parts));
    }
    const urls = await m.urls([1, 2]);
    assert.equal((await put(urls["2"]!, m.body(1))).status, 400, "part 1's bytes are too long for part 2");
  });

  it("keeps an upload's stored parts across a restart, so only the missing part is sent again", async () => {
    const dir = tempDir();
    try {
      const first = await startTestServer(dir.path, { testHooks: true });
      const { token } = await signIn(first, DEMO_A);
      const m = await multipart(first, token, 3);
      await m.send([1, 2]);
      const stale = (await m.urls([3]))["3"]!;
      await first.close();

      const second = await startTestServer(dir.path, { testHooks: true });
      try {
        const resumed = multipartAt(second, token, m.key);
        assert.deepEqual(await resumed.stored(), [1, 2]);
        const staleHere = second.url + stale.slice(stale.indexOf("/storage/"));
        assert.equal((await put(staleHere, m.body(3))).status, 403, "addresses of the earlier run are not valid");
        const fresh = await resumed.urls([3]);
        assert.equal((await put(fresh["3"]!, m.body(3))).status, 200);
        assert.equal((await resumed.complete()).status, 200);
        const puts = (await log(second)).filter((e) => e.method === "PUT");
        assert.deepEqual(puts.map((e) => [e.part, e.status]), [[3, 403], [3, 200]]);
        assert.ok((await storage(await downloadUrl(m.key, token, second))).bytes.equals(m.bytes));
      } finally {
        await second.close();
      }
    } finally {
      dir.remove();
    }
  });

  it("aborts an upload: its parts are dropped and its addresses no longer store anything", async () => {
    const m = await multipart(server, a, 2);
    const urls = await m.urls([1, 2]);
    assert.equal((await put(urls["1"]!, m.body(1))).status, 200);
    assert.equal((await call(server, "DELETE", `/api/media/multipart?key=${m.key}`, { token: b })).status, 404, "only its owner aborts it");
    assert.equal((await call(server, "DELETE", `/api/media/multipart?key=${m.key}`, { token: a })).status, 204);
    assert.equal(await m.stored(), 404);
    assert.equal((await put(urls["2"]!, m.body(2))).status, 404);
    assert.equal((await m.complete()).status, 404);
    assert.equal((await call(server, "DELETE", `/api/media/multipart?key=${m.key}`, { token: a })).status, 404);
  });
});

describe("signed addresses", () => {
  it("refuses an altered address with 403", async () => {
    const { key, url } = await single(randomBytes(32));
    const other = (await single(randomBytes(32))).key;
    const getUrl = await downloadUrl(key);
    const alter = (u: string, f: (q: URLSearchParams) => void, path = key) => {
      const parsed = new URL(u);
      f(parsed.searchParams);
      parsed.pathname = `/storage/${path}`;
      return parsed.toString();
    };
    const cases: Array<[string, string, RequestInit]> = [
      ["another signature", alter(getUrl, (q) => q.set("sig", "0".repeat(64))), {}],
      ["no signature", alter(getUrl, (q) => q.delete("sig")), {}],
      ["a later expiry", alter(getUrl, (q) => q.set("expires", String(Number(q.get("expires")) + 1))), {}],
      ["another key", alter(getUrl, () => undefined, other), {}],
      ["another method", getUrl, { method: "PUT", body: new Uint8Array(32) }],
      ["a part number added", alter(url, (q) => q.set("part", "1")), { method: "PUT", body: new Uint8Array(32) }],
      ["another length", alter(url, (q) => q.set("length", "31")), { method: "PUT", body: new Uint8Array(31) }],
      ["a read through a write address", url, {}],
    ];
    for (const [what, u, init] of cases) {
      const got = await storage(u, init);
      assert.equal(got.status, 403, what);
      assert.equal(JSON.parse(got.bytes.toString()).error, "bad_signature", what);
    }
  });

  it("refuses an expired address with 403 and drops an upload left unfinished too long", async () => {
    const { key } = await single(randomBytes(32));
    const url = await downloadUrl(key);
    const m = await multipart(server, a, 2);
    try {
      clockShift = URL_LIFETIME_S * 1000;
      const got = await storage(url);
      assert.deepEqual([got.status, JSON.parse(got.bytes.toString()).error], [403, "expired"]);
      assert.equal((await storage(await downloadUrl(key))).status, 200, "a fresh address works");
      assert.deepEqual(await m.stored(), []);
      clockShift = MULTIPART_LIFETIME_MS;
      assert.equal(await m.stored(), 404);
    } finally {
      clockShift = 0;
    }
  });
});

describe("storage fault hooks", () => {
  it("answers the next calls with the status asked for, then serves again", async () => {
    const bytes = randomBytes(64);
    const url = await downloadUrl((await single(bytes)).key);
    for (const status of [403, 404, 409]) {
      assert.equal((await faults({ count: 2, status })).status, 204);
      assert.deepEqual([(await storage(url)).status, (await storage(url)).status, (await storage(url)).status], [status, status, 200]);
    }
    await faults({ count: 5, status: 409 });
    await faults({ count: 0 });
    assert.equal((await storage(url)).status, 200, "count 0 clears");
    for (const body of [{ count: 1, status: 500 }, { count: -1, status: 403 }, { count: 1 }]) assert.equal((await faults(body)).status, 400);
  });

  it("holds a stalled call open until the caller gives up, and logs each call", async () => {
    const bytes = randomBytes(64);
    const url = await downloadUrl((await single(bytes)).key);
    const before = (await log()).length;
    await faults({ count: 1, stall: true });
    const abort = new AbortController();
    const stalled = fetch(url, { signal: abort.signal, headers: { Range: "bytes=0-3" } });
    while ((await log()).length === before) await new Promise((r) => setImmediate(r));
    abort.abort();
    await assert.rejects(stalled, { name: "AbortError" });
    assert.equal((await storage(url, { headers: { Range: "bytes=4-7" } })).status, 206);
    const key = new URL(url).pathname.split("/").pop();
    assert.deepEqual((await log()).slice(before), [
      { method: "GET", key, part: null, range: "bytes=0-3", status: null },
      { method: "GET", key, part: null, range: "bytes=4-7", status: 206 },
    ]);
  });
});
