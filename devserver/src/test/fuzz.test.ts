// Bounded randomized requests against every route: whatever arrives, the
// server answers without a 5xx, every error carries the error body, and it is
// still serving afterwards. The seed is printed on failure to replay a run.

import assert from "node:assert/strict";
import { request } from "node:http";
import { connect } from "node:net";
import { after, before, it } from "node:test";
import { allRoutes } from "../routes.js";
import { DEMO_A, isErrorBody, rng, signIn, startTestServer, type TestServer } from "./helpers.js";

const SEED = Number(process.env["DEVSERVER_FUZZ_SEED"] ?? Date.now() % 1_000_000);
const HTTP_CASES = 400;
const RAW_CASES = 120;

let server: TestServer;
let validToken = "";

before(async () => {
  server = await startTestServer();
  validToken = (await signIn(server, DEMO_A)).token;
});
after(() => server.dispose());

type R = ReturnType<typeof rng>;

function randomValue(r: R, depth = 0): unknown {
  switch (r.int(depth > 3 ? 6 : 9)) {
    case 0: return null;
    case 1: return r.next() < 0.5;
    case 2: return r.pick([0, -1, 1e308, -0, 2 ** 53 + 1, 3.5]);
    case 3: return r.pick(["", " ", "demo-a@velna.test", "velna-demo-pass", "native", "\u0000", "\ud800", "x".repeat(r.int(5000))]);
    case 4: return r.bytes(r.int(40)).toString("latin1");
    case 5: return r.pick(["__proto__", "constructor", "toString"]);
    case 6: return Array.from({ length: r.int(4) }, () => randomValue(r, depth + 1));
    default: {
      const o: Record<string, unknown> = {};
      const keys = ["email", "password", "client", "token", "__proto__", "constructor", "id", ""];
      for (let i = r.int(5); i > 0; i--) o[r.pick(keys)] = randomValue(r, depth + 1);
      return o;
    }
  }
}

function randomBody(r: R): Buffer | undefined {
  switch (r.int(9)) {
    case 0: return undefined;
    case 1: return Buffer.from(JSON.stringify(randomValue(r)));
    case 2: {
      const text = JSON.stringify(randomValue(r)) ?? "null";
      return Buffer.from(text.slice(0, r.int(text.length + 1)));
    }
    case 3: return r.bytes(r.int(300));
    case 4: {
      const n = 1 + r.int(100_000);
      return Buffer.from("[".repeat(n) + (r.next() < 0.5 ? "]".repeat(n) : ""));
    }
    case 5: return Buffer.from('{"a":' + "1".repeat(r.int(400)) + "e99999}");
    case 6: return Buffer.from(`{"__proto__":{"polluted":true},"email":${JSON.stringify(randomValue(r))},"password":"x"}`);
    case 7: return Buffer.from("\ufeff{}");
    default: return Buffer.from(JSON.stringify({ email: randomValue(r), password: randomValue(r), client: randomValue(r) }));
  }
}

function randomPath(r: R): string {
  const paths = allRoutes().map((rt) => rt.path.replace(/\{[^}]+\}/g, () => r.pick(["x", "%20", "%E0%A4%A", "..", "%00"])));
  let path = r.pick(paths);
  switch (r.int(8)) {
    case 0: path += "/" + r.pick(["", "extra", "%ff", "a/b"]); break;
    case 1: path += "?" + r.pick(["a=1", "&&&", "%zz=%", "x=" + "y".repeat(2000)]); break;
    case 2: path = path.replace(/\//g, () => r.pick(["/", "//"])); break;
    case 3: path = "/" + encodeURIComponent(r.bytes(r.int(20)).toString("latin1")); break;
    case 4: path = path.toUpperCase(); break;
    default: break;
  }
  return path;
}

function randomAuth(r: R): string | undefined {
  return r.pick([
    undefined,
    `Bearer ${validToken}`,
    `bearer ${validToken}`,
    `Bearer ${validToken} extra`,
    "Bearer",
    "Bearer ",
    "Basic ZGVtbzpwdw==",
    `Bearer ${"A".repeat(4000)}`,
    `Bearer ${r.bytes(12).toString("base64url")}`,
  ]);
}

interface Answer { status: number; body: string }

function send(method: string, path: string, headers: Record<string, string>, body: Buffer | undefined): Promise<Answer> {
  return new Promise((resolve, reject) => {
    // An explicit length keeps the framing well-formed for every method; broken framing is the raw test's job.
    const framed = body === undefined ? headers : { ...headers, "Content-Length": String(body.length) };
    const req = request(server.url + path, { method, headers: framed, agent: false }, (res) => {
      let data = "";
      res.setEncoding("utf8");
      res.on("data", (d: string) => (data += d));
      res.on("end", () => resolve({ status: res.statusCode ?? 0, body: data }));
    });
    req.on("error", reject);
    if (body !== undefined) req.end(body);
    else req.end();
  });
}

it(`randomized requests never break the server (seed ${SEED})`, async () => {
  const r = rng(SEED);
  const methods = ["GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"];
  for (let i = 0; i < HTTP_CASES; i += 8) {
    const batch = Array.from({ length: 8 }, async () => {
      const method = r.pick(methods);
      const path = randomPath(r);
      const headers: Record<string, string> = {};
      const auth = randomAuth(r);
      if (auth !== undefined) headers["Authorization"] = auth;
      if (r.next() < 0.7) headers["Content-Type"] = r.pick(["application/json", "text/plain", "application/json; charset=latin1", "x"]);
      const body = randomBody(r);
      const answer = await send(method, path, headers, body);
      const label = `seed ${SEED}: ${method} ${path.slice(0, 80)} -> ${answer.status} ${answer.body.slice(0, 200)}`;
      assert.ok(answer.status >= 200 && answer.status < 500, label);
      if (answer.status >= 400) {
        let parsed: unknown;
        assert.doesNotThrow(() => (parsed = JSON.parse(answer.body)), label);
        assert.ok(isErrorBody(parsed), label);
      }
    });
    await Promise.all(batch);
  }
  assert.equal(({} as Record<string, unknown>)["polluted"], undefined);
  await assertStillServing();
});

function rawExchange(bytes: Buffer, closeEarly: boolean): Promise<string> {
  return new Promise((resolve) => {
    const socket = connect(server.port, "127.0.0.1");
    let data = "";
    socket.setEncoding("latin1");
    socket.on("data", (d: string) => (data += d));
    socket.on("error", () => resolve(data));
    socket.on("close", () => resolve(data));
    socket.setTimeout(2000, () => socket.destroy());
    socket.write(bytes, () => {
      if (closeEarly) socket.destroy();
      else socket.end();
    });
  });
}

it(`malformed requests on the wire never break the server (seed ${SEED})`, async () => {
  const r = rng(SEED + 1);
  const heads = [
    () => r.bytes(r.int(200)),
    () => Buffer.from(`GET /api/health HTTP/1.1\r\nHost: x\r\nX: ${"v".repeat(20_000 + r.int(60_000))}\r\n\r\n`),
    () => Buffer.from(`POST /auth/password/login HTTP/1.1\r\nHost: x\r\nContent-Length: ${r.pick(["-1", "abc", "99999999999999999999", "5, 6"])}\r\n\r\n{}`),
    () => Buffer.from(`POST /auth/password/login HTTP/1.1\r\nHost: x\r\nContent-Length: 500\r\n\r\n{"email":`),
    () => Buffer.from(`POST /auth/password/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n${r.pick(["zz\r\n", "5\r\n{}", "FFFFFFFFFFFF\r\nab"])}`),
    () => Buffer.from(`GET ${r.pick(["", "*", "http://[::1", "/api/health\u0000"])} HTTP/1.1\r\nHost: x\r\n\r\n`),
    () => Buffer.from(`GET /api/me HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer \u00ff\u00fe${r.bytes(8).toString("latin1").replace(/[\r\n]/g, "")}\r\n\r\n`, "latin1"),
    () => Buffer.from(`GET /socket.io/?EIO=${r.pick(["4", "3", "x"])}&transport=${r.pick(["polling", "websocket", "carrier-pigeon"])} HTTP/1.1\r\nHost: x\r\n\r\n`),
    () => Buffer.from(`POST /socket.io/?EIO=4&transport=polling&sid=${r.bytes(6).toString("hex")} HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\n4xx`),
  ];
  for (let i = 0; i < RAW_CASES; i += 6) {
    await Promise.all(Array.from({ length: 6 }, async () => {
      const answer = await rawExchange(r.pick(heads)(), r.next() < 0.3);
      const status = /^HTTP\/1\.1 (\d{3})/.exec(answer)?.[1];
      if (status !== undefined) assert.ok(Number(status) < 500, `seed ${SEED}: ${answer.slice(0, 200)}`);
    }));
  }
  await assertStillServing();
});

async function assertStillServing() {
  const health = await send("GET", "/api/health", {}, undefined);
  assert.equal(health.status, 200);
  // A fresh sign-in: the random requests may have signed the first token out.
  const { token } = await signIn(server, DEMO_A);
  const me = await send("GET", "/api/me", { Authorization: `Bearer ${token}` }, undefined);
  assert.equal(me.status, 200);
}
