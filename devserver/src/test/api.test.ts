import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { request } from "node:http";
import { connect } from "node:net";
import { after, before, describe, it } from "node:test";
import { VERSION } from "../app.js";
import { JSON_LIMIT } from "../http.js";
import { call, DEMO_A, DEMO_B, DEMO_PASSWORD, isErrorBody, signIn, startTestServer, type TestServer } from "./helpers.js";

let server: TestServer;
before(async () => {
  server = await startTestServer();
});
after(() => server.dispose());

describe("health", () => {
  it("answers ok with the package version", async () => {
    const res = await call(server, "GET", "/api/health");
    assert.equal(res.status, 200);
    assert.match(res.headers.get("content-type") ?? "", /^application\/json/);
    assert.deepEqual(res.json, { status: "ok", version: VERSION });
    assert.match(VERSION, /^\d+\.\d+\.\d+/);
  });
});

describe("error body", () => {
  const cases: Array<{ name: string; method: string; path: string; rawBody?: string; token?: string; status: number; code?: string }> = [
    { name: "unknown route", method: "GET", path: "/api/nothing-here", status: 404, code: "not_found" },
    { name: "unknown nested route", method: "POST", path: "/auth/password/login/extra", rawBody: "{}", status: 404 },
    { name: "wrong method", method: "DELETE", path: "/api/health", status: 405, code: "method_not_allowed" },
    { name: "broken JSON", method: "POST", path: "/auth/password/login", rawBody: '{"email": "a', status: 400, code: "bad_json" },
    { name: "array body", method: "POST", path: "/auth/password/login", rawBody: "[1,2]", status: 400, code: "bad_body" },
    { name: "no body", method: "POST", path: "/auth/password/login", status: 400, code: "bad_body" },
    { name: "email not text", method: "POST", path: "/auth/password/login", rawBody: '{"email":5,"password":"x"}', status: 400 },
    { name: "password missing", method: "POST", path: "/auth/password/login", rawBody: '{"email":"a@b.c"}', status: 400 },
    { name: "no token", method: "GET", path: "/api/me", status: 401, code: "unauthorized" },
    { name: "unknown token", method: "GET", path: "/api/me", token: "bm90LWEtdG9rZW4", status: 401, code: "unauthorized" },
    { name: "logout without token", method: "POST", path: "/auth/logout", status: 401 },
  ];
  for (const c of cases) {
    it(`${c.name} answers ${c.status}`, async () => {
      const res = await call(server, c.method, c.path, {
        ...(c.rawBody === undefined ? {} : { rawBody: c.rawBody, headers: { "Content-Type": "application/json" } }),
        ...(c.token === undefined ? {} : { token: c.token }),
      });
      assert.equal(res.status, c.status, res.text);
      assert.match(res.headers.get("content-type") ?? "", /^application\/json/);
      assert.ok(isErrorBody(res.json), res.text);
      if (c.code !== undefined) assert.equal(res.json.error, c.code);
    });
  }

  it("says which methods a known path takes", async () => {
    const res = await call(server, "PUT", "/api/me");
    assert.equal(res.status, 405);
    assert.equal(res.headers.get("allow"), "GET, PATCH, DELETE");
  });

  it("refuses a JSON body over the limit, declared or streamed, and keeps serving", async () => {
    const big = JSON.stringify({ email: "x".repeat(JSON_LIMIT), password: "p" });
    const declared = await call(server, "POST", "/auth/password/login", {
      rawBody: big,
      headers: { "Content-Type": "application/json" },
    });
    assert.equal(declared.status, 413);
    assert.ok(isErrorBody(declared.json));

    const streamed = await new Promise<{ status: number; body: string }>((resolve, reject) => {
      const req = request(`${server.url}/auth/password/login`, { method: "POST", headers: { "Content-Type": "application/json" } }, (res) => {
        let body = "";
        res.setEncoding("utf8");
        res.on("data", (d: string) => (body += d));
        res.on("end", () => resolve({ status: res.statusCode ?? 0, body }));
      });
      req.on("error", reject);
      const piece = Buffer.alloc(64 * 1024, 0x20);
      for (let sent = 0; sent <= JSON_LIMIT; sent += piece.length) req.write(piece);
      req.end();
    });
    assert.equal(streamed.status, 413);
    assert.ok(isErrorBody(JSON.parse(streamed.body)));

    assert.equal((await call(server, "GET", "/api/health")).status, 200);
  });
});

describe("requests that cannot be read", () => {
  const raw = (bytes: string) =>
    new Promise<string>((resolve, reject) => {
      const socket = connect(server.port, "127.0.0.1");
      let data = "";
      socket.setEncoding("utf8");
      socket.on("data", (d: string) => (data += d));
      socket.on("close", () => resolve(data));
      socket.on("error", reject);
      socket.end(bytes);
    });
  const cases: Array<[string, string, number]> = [
    ["a garbage request line", "GARBAGE\r\n\r\n", 400],
    ["a broken header line", "GET /api/health HTTP/1.1\r\nHost x\r\n\r\n", 400],
    ["an oversized header", `GET /api/health HTTP/1.1\r\nHost: x\r\nX: ${"v".repeat(64 * 1024)}\r\n\r\n`, 431],
  ];
  for (const [name, bytes, status] of cases) {
    it(`answers ${status} with the error body for ${name}`, async () => {
      const answer = await raw(bytes);
      assert.match(answer, new RegExp(`^HTTP/1\\.1 ${status} `));
      assert.ok(isErrorBody(JSON.parse(answer.slice(answer.indexOf("\r\n\r\n") + 4))), answer);
    });
  }
});

describe("password sign-in", () => {
  it("answers the sign-in answer with a token and the user record", async () => {
    const res = await call(server, "POST", "/auth/password/login", {
      body: { email: DEMO_A, password: DEMO_PASSWORD, client: "native" },
    });
    assert.equal(res.status, 200);
    const { token, user, ...flags } = res.json;
    assert.deepEqual(flags, { new_account: false, mfa_required: false, pin_required: false });
    assert.match(token, /^[A-Za-z0-9_-]{43}$/, "32 random bytes in base64url");
    assert.equal(user.email, DEMO_A);
    assert.equal(user.display_name, "Demo A");
    assert.match(user.id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });

  it("matches the address without regard to case or surrounding blanks", async () => {
    const { user } = await signIn(server, `  ${DEMO_B.toUpperCase()} `);
    assert.equal(user.email, DEMO_B);
  });

  it("gives a fresh token for each sign-in", async () => {
    const a = await signIn(server, DEMO_A);
    const b = await signIn(server, DEMO_A);
    assert.notEqual(a.token, b.token);
  });

  const refused = [
    { name: "wrong password", email: DEMO_A, password: "velna-demo-pasS" },
    { name: "empty password", email: DEMO_A, password: "" },
    { name: "another account's password", email: DEMO_B, password: DEMO_PASSWORD + "x" },
    { name: "unknown address", email: "nobody@velna.test", password: DEMO_PASSWORD },
  ];
  for (const c of refused) {
    it(`refuses ${c.name} with 401 and no token`, async () => {
      const res = await call(server, "POST", "/auth/password/login", { body: { email: c.email, password: c.password, client: "web" } });
      assert.equal(res.status, 401);
      assert.ok(isErrorBody(res.json), res.text);
      assert.equal(res.json.detail, "The email or password is not right.");
      assert.equal(res.json.token, undefined);
    });
  }
});

describe("/api/me and sign-out", () => {
  it("answers the signed-in user's record with every field of a user record", async () => {
    const { token, user } = await signIn(server, DEMO_B);
    const res = await call(server, "GET", "/api/me", { token });
    assert.equal(res.status, 200);
    assert.deepEqual(Object.keys(res.json).sort(), [
      "about", "avatar_url", "calls_seen_at", "display_name", "email", "handle", "id", "keep_archived",
      "merged_ids", "phone", "quiet_hours", "status_emoji", "status_text", "status_until",
    ]);
    assert.equal(res.json.id, user.id);
    assert.equal(res.json.handle, "demo-b");
    assert.equal(res.json.keep_archived, false);
    assert.deepEqual(res.json.merged_ids, []);
  });

  it("reads the scheme word of the Authorization header in any case", async () => {
    const { token } = await signIn(server, DEMO_A);
    const res = await call(server, "GET", "/api/me", { headers: { Authorization: `bearer ${token}` } });
    assert.equal(res.status, 200);
  });

  it("signing out revokes only that token", async () => {
    const first = await signIn(server, DEMO_A);
    const second = await signIn(server, DEMO_A);
    const out = await call(server, "POST", "/auth/logout", { token: first.token });
    assert.equal(out.status, 204);
    assert.equal((await call(server, "GET", "/api/me", { token: first.token })).status, 401);
    assert.equal((await call(server, "POST", "/auth/logout", { token: first.token })).status, 401);
    assert.equal((await call(server, "GET", "/api/me", { token: second.token })).status, 200);
  });

  it("keeps tokens only as hashes", async () => {
    const { token } = await signIn(server, DEMO_A);
    const rows = server.app.db.prepare("SELECT * FROM sessions").all() as Array<Record<string, unknown>>;
    const digest = createHash("sha256").update(token).digest("hex");
    assert.equal(rows.filter((r) => r.token_hash === digest).length, 1);
    for (const row of rows) assert.ok(!JSON.stringify(row).includes(token));
  });
});
