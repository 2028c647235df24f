import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { after, before, describe, it } from "node:test";
import { call, startTestServer, type TestServer } from "./helpers.js";

describe("identity-provider sign-in (PKCE stub)", () => {
  let server: TestServer;
  before(async () => {
    server = await startTestServer();
  });
  after(() => server.dispose());

  const challenge = (verifier: string) => createHash("sha256").update(verifier, "ascii").digest("base64url");

  async function authorise(verifier: string, extra = "") {
    const start = await call(server, "GET", `/auth/start?client=native&format=json&idp=google&code_challenge=${challenge(verifier)}&code_challenge_method=S256`);
    assert.equal(start.status, 200);
    const page = await fetch(`${start.json.url}${extra}`, { redirect: "manual" });
    assert.equal(page.status, 302);
    const back = new URL(page.headers.get("location")!);
    assert.equal(back.protocol + back.host + back.pathname, "velna:auth/callback");
    assert.equal(back.searchParams.get("state"), start.json.state);
    return back.searchParams;
  }

  it("exchanges a code for a session only with the matching verifier, once", async () => {
    const verifier = "v".repeat(64);
    const wrong = await authorise(verifier);
    const refused = await call(server, "POST", "/auth/native/exchange", { body: { code: wrong.get("code"), state: wrong.get("state"), code_verifier: "x".repeat(64) } });
    assert.equal(refused.status, 400);

    const back = await authorise(verifier);
    const body = { code: back.get("code"), state: back.get("state"), code_verifier: verifier };
    const ok = await call(server, "POST", "/auth/native/exchange", { body });
    assert.equal(ok.status, 200);
    const me = await call(server, "GET", "/api/me", { token: ok.json.token });
    assert.equal(me.json.id, ok.json.user.id);
    assert.equal((await call(server, "POST", "/auth/native/exchange", { body })).status, 400);
  });

  it("sends a refusal back as an error and refuses unknown providers", async () => {
    const back = await authorise("w".repeat(64), "&deny=1");
    assert.equal(back.get("error"), "access_denied");
    assert.equal(back.get("code"), null);
    assert.equal((await call(server, "GET", "/auth/start?idp=elsewhere")).status, 400);
  });
});
