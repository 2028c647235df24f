import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { call, DEMO_A, DEMO_PASSWORD, signIn, startTestServer, type TestServer } from "./helpers.js";

const lastCode = (server: TestServer) => /(\d{6})$/.exec(server.app.outbox.last("text") ?? "")![1]!;
const lastLinkToken = (server: TestServer) => new URL(/(http\S+)$/.exec(server.app.outbox.last("email") ?? "")![1]!).searchParams.get("token")!;

describe("sign-in steps", () => {
  let server: TestServer;
  before(async () => {
    server = await startTestServer();
  });
  after(() => server.dispose());

  it("refuses bad input with the error body", async () => {
    const cases: Array<[string, unknown, number, string]> = [
      ["/auth/mfa", { mfa_token: "nope", code: "123456" }, 400, "expired"],
      ["/auth/phone/start", { phone: "12ab" }, 400, "bad_phone"],
      ["/auth/phone/verify", { start_token: "nope", code: "123456" }, 400, "expired"],
      ["/auth/phone/pin", { pin_token: "nope", pin: "123456" }, 400, "expired"],
      ["/auth/phone/pin/recover", { pin_token: "nope" }, 400, "expired"],
      ["/auth/phone/pin/reset", { token: "nope", pin: "12345" }, 400, "bad_pin"],
      ["/auth/password/register", { email: "x@y.z", password: "short", first_name: "A" }, 400, "weak_password"],
      ["/auth/password/register", { email: "not-an-address", password: "long enough", first_name: "A" }, 400, "bad_email"],
      ["/auth/password/register", { email: DEMO_A, password: "long enough", first_name: "A" }, 409, "email_taken"],
      ["/auth/password/register", { email: "x@y.z", password: "long enough", first_name: " " }, 400, "missing_field"],
      ["/auth/verify-email", { token: "nope" }, 400, "expired"],
      ["/auth/password/reset", { token: "nope", password: "long enough" }, 400, "expired"],
    ];
    for (const [path, body, status, code] of cases) {
      const res = await call(server, "POST", path, { body });
      assert.equal(res.status, status, path);
      assert.equal(res.json.error, code, path);
    }
  });

  it("asks the two-step account for a code and signs in with it", async () => {
    const first = await call(server, "POST", "/auth/password/login", { body: { email: "demo-mfa@velna.test", password: DEMO_PASSWORD } });
    assert.equal(first.json.mfa_required, true);
    assert.equal(first.json.token, undefined);
    const wrong = await call(server, "POST", "/auth/mfa", { body: { mfa_token: first.json.mfa_token, code: "000000x" } });
    assert.equal(wrong.status, 401);
    const ok = await call(server, "POST", "/auth/mfa", { body: { mfa_token: first.json.mfa_token, code: lastCode(server), client: "native" } });
    assert.equal(ok.status, 200);
    assert.equal((await call(server, "GET", "/api/me", { token: ok.json.token })).json.email, "demo-mfa@velna.test");
  });

  it("signs in by phone: a new number makes an account, a PIN is asked once set", async () => {
    const start = await call(server, "POST", "/auth/phone/start", { body: { phone: "+1 (555) 010-2000", client: "native" } });
    assert.equal(start.json.resend_after, 30);
    const again = await call(server, "POST", "/auth/phone/start", { body: { phone: "+15550102000" } });
    assert.equal(again.status, 429);
    assert.ok(Date.parse(again.json.retry_at) > Date.now());
    const created = await call(server, "POST", "/auth/phone/verify", { body: { start_token: start.json.start_token, code: lastCode(server) } });
    assert.equal(created.json.new_account, true);
    assert.equal(created.json.user.phone, "+15550102000");
    const pin = await call(server, "PUT", "/api/account/phone/pin", { token: created.json.token, body: { pin: "246810", recovery_email: "r@velna.test" } });
    assert.deepEqual(pin.json, { phone: "+15550102000", pin_enabled: true, recovery_email_set: true });

    server.app.db.prepare("DELETE FROM one_time_tokens").run(); // the resend wait
    const next = await call(server, "POST", "/auth/phone/start", { body: { phone: "+15550102000" } });
    const step = await call(server, "POST", "/auth/phone/verify", { body: { start_token: next.json.start_token, code: lastCode(server) } });
    assert.equal(step.json.pin_required, true);
    assert.equal((await call(server, "POST", "/auth/phone/pin", { body: { pin_token: step.json.pin_token, pin: "111111" } })).status, 401);

    assert.equal((await call(server, "POST", "/auth/phone/pin/recover", { body: { pin_token: step.json.pin_token } })).status, 204);
    assert.equal((await call(server, "POST", "/auth/phone/pin/reset", { body: { token: lastLinkToken(server), pin: "135790" } })).status, 204);
    const signedIn = await call(server, "POST", "/auth/phone/pin", { body: { pin_token: step.json.pin_token, pin: "135790" } });
    assert.equal(signedIn.json.user.id, created.json.user.id);
    assert.equal(signedIn.json.new_account, false);
  });

  it("registers, refuses sign-in until the address is verified, and resets the password", async () => {
    const email = "new@velna.test";
    const reg = await call(server, "POST", "/auth/password/register", { body: { email, password: "first pass", first_name: " New ", last_name: "" } });
    assert.deepEqual(reg.json, { verification_required: true });
    const early = await call(server, "POST", "/auth/password/login", { body: { email, password: "first pass" } });
    assert.deepEqual([early.status, early.json.detail], [403, "verify_email"]);
    const link = lastLinkToken(server);
    assert.equal((await call(server, "POST", "/auth/verify-email", { body: { token: link } })).status, 204);
    assert.equal((await call(server, "POST", "/auth/verify-email", { body: { token: link } })).status, 400);
    const old = await signIn(server, email, "first pass");
    assert.equal(old.user.email, email);

    assert.equal((await call(server, "POST", "/auth/password/forgot", { body: { email: "nobody@velna.test" } })).status, 204);
    assert.equal((await call(server, "POST", "/auth/password/forgot", { body: { email } })).status, 204);
    assert.equal((await call(server, "POST", "/auth/password/reset", { body: { token: lastLinkToken(server), password: "second pass" } })).status, 204);
    assert.equal((await call(server, "GET", "/api/me", { token: old.token })).status, 401);
    assert.equal((await signIn(server, email, "second pass")).user.email, email);
  });
});
