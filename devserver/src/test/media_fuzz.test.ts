// Randomized, shape-aware requests against the media routes and the storage
// addresses they hand out: the server never answers 5xx, every refusal has
// the error body, and every stored object has exactly the size its record
// was created with. The seed is printed to replay a run.

import assert from "node:assert/strict";
import { after, before, it } from "node:test";
import { MAX_OBJECT_SIZE, MIN_PART_SIZE } from "../media.js";
import { call, DEMO_A, DEMO_B, isErrorBody, rng, signIn, startTestServer, type TestServer } from "./helpers.js";

const SEED = Number(process.env["DEVSERVER_FUZZ_SEED"] ?? Date.now() % 1_000_000);
const CASES = 400;

let server: TestServer;
let tokens: string[] = [];
let chat = "";
const keys: string[] = ["", "x", "../devserver.sqlite3", "%00", "0".repeat(32), "A".repeat(32)];
const urls: string[] = [];
/** The newest multipart upload, so that its later steps (addresses, parts, completion) get reached. */
let multipart = "";

before(async () => {
  server = await startTestServer(undefined, { testHooks: true });
  const a = await signIn(server, DEMO_A);
  const b = await signIn(server, DEMO_B);
  tokens = [a.token, b.token];
  chat = (await call(server, "POST", "/test/chats", { body: { member_ids: [a.user.id] } })).json.id;
});
after(() => server.dispose());

type R = ReturnType<typeof rng>;

const someKey = (r: R) => (r.next() < 0.6 && multipart !== "" ? multipart : r.pick(keys));

function value(r: R): unknown {
  switch (r.int(8)) {
    case 0: return null;
    case 1: return r.next() < 0.5;
    case 2: return r.pick([0, -1, 1, 2, 3, 1.5, 16, 1000, MIN_PART_SIZE, MIN_PART_SIZE - 1, MAX_OBJECT_SIZE, MAX_OBJECT_SIZE + 1, 2 ** 53 + 1, 1e308]);
    case 3: return someKey(r);
    case 4: return r.pick([chat, "no-chat", "", "import", "x".repeat(300)]);
    case 5: return Array.from({ length: r.int(4) }, () => r.pick([0, 1, 2, 3, -1, 1.5, "1", null]));
    case 6: return { "1": 1 };
    default: return r.pick(["__proto__", "constructor"]);
  }
}

function body(r: R): unknown {
  const o: Record<string, unknown> = {};
  // Mostly well-formed, so that uploads get made and the later steps reach real keys.
  if (r.next() < 0.6) Object.assign(o, { size: r.pick([0, 16, 1000, MIN_PART_SIZE + 7]), part_size: MIN_PART_SIZE, key: someKey(r), parts: [1 + r.int(2)] });
  for (const field of ["chat_id", "size", "part_size", "purpose", "key", "parts", "whole"]) if (r.next() < 0.15) o[field] = value(r);
  return r.next() < 0.05 ? r.pick([[], "text", 3]) : o;
}

function query(r: R): string {
  const q = new URLSearchParams();
  if (r.next() < 0.9) q.set("key", someKey(r));
  if (r.next() < 0.4) q.set("v", r.pick(["1", "2", "3", ""]));
  return `?${q}`;
}

/** Each case answers what is wrong with the answer it got, or undefined. */
async function apiCase(r: R): Promise<string | undefined> {
  // Aborts are rare, or few uploads would live long enough to be completed.
  const [method, path, hasBody] = r.next() < 0.04 ? (["DELETE", "/api/media/multipart", false] as const) : r.pick([
    ["POST", "/api/media/uploads", true],
    ["GET", "/api/media/url", false],
    ["POST", "/api/media/multipart", true],
    ["POST", "/api/media/multipart/urls", true],
    ["POST", "/api/media/multipart/urls", true],
    ["GET", "/api/media/multipart/parts", false],
    ["POST", "/api/media/multipart/complete", true],
    ["POST", "/api/media/multipart/complete", true],
  ] as const);
  const res = await call(server, method, hasBody ? path : path + query(r), { token: r.next() < 0.8 ? tokens[0]! : tokens[1]!, ...(hasBody ? { body: body(r) } : {}) });
  if (res.status === 200) {
    if (typeof res.json.key === "string") keys.push(res.json.key);
    if (path === "/api/media/multipart") multipart = res.json.key;
    if (typeof res.json.url === "string") urls.push(res.json.url);
    if (res.json.urls) urls.push(...(Object.values(res.json.urls) as string[]));
  }
  return problem(res.status, res.text, `${method} ${path}`);
}

async function storageCase(r: R): Promise<string | undefined> {
  const method = r.pick(["GET", "HEAD", "PUT", "PUT", "PUT", "DELETE"]);
  // Mostly an address made for the method, else any.
  const fitting = urls.filter((u) => u.includes("length=") === (method === "PUT"));
  const url = new URL(fitting.length > 0 && r.next() < 0.7 ? fitting[fitting.length - 1 - r.int(Math.min(3, fitting.length))]! : r.pick(urls));
  switch (r.int(6)) {
    case 0: url.searchParams.delete(r.pick(["sig", "expires", "part", "length"])); break;
    case 1: url.searchParams.set(r.pick(["sig", "expires", "part", "length"]), r.pick(["", "0", "01", "-1", "x", "99999999999999"])); break;
    case 2: url.pathname = `/storage/${someKey(r)}`; break;
    default: break;
  }
  const signed = Number(url.searchParams.get("length") ?? 0);
  const length = Number.isSafeInteger(signed) && signed >= 0 && signed <= 1 << 20 ? signed : 0;
  const size = r.pick([length, length, Math.max(0, length - 1), length + 1, 0]);
  const headers: Record<string, string> = {};
  if (method !== "PUT" && r.next() < 0.5) headers["Range"] = r.pick(["bytes=0-0", "bytes=5-", "bytes=-3", "bytes=9-2", "bytes=0-1,3-4", "bytes=", "bytes=99999999-"]);
  const res = await fetch(url, { method, headers, ...(method === "PUT" ? { body: new Uint8Array(size) } : {}) });
  const text = method === "HEAD" ? "" : Buffer.from(await res.arrayBuffer()).toString("latin1");
  // A HEAD answer has no body to carry the error body.
  return problem(res.status, text, `${method} ${url.pathname}${url.search}`, method !== "HEAD");
}

function problem(status: number, text: string, request: string, hasBody = true): string | undefined {
  const wrong = `${request} -> ${status} ${text.slice(0, 200)}`;
  if (status >= 500) return wrong;
  if (status < 400 || !hasBody) return undefined;
  try {
    return isErrorBody(JSON.parse(text)) ? undefined : wrong;
  } catch {
    return wrong;
  }
}

it(`randomized media requests and storage calls keep every object whole (seed ${SEED})`, async () => {
  const r = rng(SEED);
  for (let i = 0; i < CASES; i += 8) {
    const problems = await Promise.all(Array.from({ length: 8 }, () => (urls.length > 0 && r.next() < 0.5 ? storageCase(r) : apiCase(r))));
    for (const p of problems) assert.equal(p, undefined, `seed ${SEED}`);
  }
  const rows = server.app.db.prepare("SELECT key, size, part_size, completed_at FROM media_objects").all() as Array<{ key: string; size: number; part_size: number | null; completed_at: string | null }>;
  assert.ok(rows.length > 0, `seed ${SEED}: no upload was made`);
  for (const row of rows) {
    const stored = await server.app.storage.store.objectSize(row.key);
    if (row.part_size !== null && row.completed_at === null) assert.equal(stored, undefined, `seed ${SEED}: ${row.key} is unfinished`);
    else if (stored !== undefined) assert.equal(stored, row.size, `seed ${SEED}: ${row.key}`);
  }
  assert.equal((await call(server, "GET", "/api/health")).status, 200);
});
