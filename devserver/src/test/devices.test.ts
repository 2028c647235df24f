import assert from "node:assert/strict";
import { generateKeyPairSync, randomBytes, sign, type KeyObject } from "node:crypto";
import { after, before, describe, it } from "node:test";
import { call, DEMO_A, DEMO_B, signIn, startTestServer, type TestServer } from "./helpers.js";

let server: TestServer;
before(async () => {
  server = await startTestServer();
});
after(() => server.dispose());

const unpadded = (bytes: Buffer) => bytes.toString("base64").replace(/=+$/, "");

/** A device's identity: an Ed25519 key pair that signs its Curve25519 keys. */
function identity() {
  const { publicKey, privateKey } = generateKeyPairSync("ed25519");
  const raw = Buffer.from(publicKey.export({ format: "jwk" }).x!, "base64url");
  return { ed25519: unpadded(raw), curve25519: unpadded(randomBytes(32)), privateKey };
}

function signedKey(privateKey: KeyObject, key = unpadded(randomBytes(32))) {
  return JSON.stringify({ key, signature: unpadded(sign(null, Buffer.from(key), privateKey)) });
}

function keyMap(privateKey: KeyObject, count: number, prefix = "k") {
  return Object.fromEntries(Array.from({ length: count }, (_, i) => [`${prefix}${String(i).padStart(3, "0")}`, signedKey(privateKey)]));
}

async function registered(email: string, oneTimeKeys: number, withFallback = true) {
  const { token, user } = await signIn(server, email);
  const id = identity();
  const res = await call(server, "POST", "/api/devices", {
    token,
    body: {
      name: "Laptop",
      platform: "desktop",
      curve25519: id.curve25519,
      ed25519: id.ed25519,
      one_time_keys: keyMap(id.privateKey, oneTimeKeys),
      fallback_key: withFallback ? signedKey(id.privateKey) : null,
    },
  });
  assert.equal(res.status, 200, res.text);
  return { token, user, id, device: res.json };
}

describe("devices", () => {
  it("registers a device bound to the sign-in and counts its one-time keys", async () => {
    const { token } = await signIn(server, DEMO_A);
    assert.deepEqual((await call(server, "GET", "/api/devices/me", { token })).json, { device: null, one_time_key_count: 0 });
    const { token: bound, device, id } = await registered(DEMO_A, 3);
    assert.equal(device.platform, "desktop");
    assert.equal(device.curve25519, id.curve25519);
    const me = await call(server, "GET", "/api/devices/me", { token: bound });
    assert.equal(me.json.device.id, device.id);
    assert.equal(me.json.one_time_key_count, 3);

    const upload = await call(server, "POST", "/api/devices/keys", { token: bound, body: { one_time_keys: keyMap(id.privateKey, 2, "u") } });
    assert.equal(upload.status, 204, upload.text);
    assert.equal((await call(server, "GET", "/api/devices/me", { token: bound })).json.one_time_key_count, 5);
  });

  it("refuses keys that are not signed by the device", async () => {
    const { token } = await signIn(server, DEMO_A);
    const id = identity();
    const other = identity();
    const cases: Array<Record<string, unknown>> = [
      { one_time_keys: keyMap(other.privateKey, 1) },
      { one_time_keys: { a: "not json" } },
      { one_time_keys: keyMap(id.privateKey, 101) },
      { one_time_keys: {}, fallback_key: signedKey(other.privateKey) },
      { one_time_keys: {}, curve25519: "short" },
    ];
    for (const extra of cases) {
      const res = await call(server, "POST", "/api/devices", {
        token,
        body: { name: "", platform: "web", curve25519: id.curve25519, ed25519: id.ed25519, fallback_key: null, ...extra },
      });
      assert.equal(res.status, 400, JSON.stringify(extra));
      assert.equal(res.json.error, "bad_keys");
    }
    const unbound = await call(server, "POST", "/api/devices/keys", { token, body: { one_time_keys: {} } });
    assert.equal(unbound.status, 404);
  });

  it("hands out each one-time key once, then the fallback key", async () => {
    const { device } = await registered(DEMO_B, 1);
    const { device: bare } = await registered(DEMO_B, 0, false);
    const { token } = await signIn(server, DEMO_A);
    const claims = [];
    for (let i = 0; i < 3; i++) {
      claims.push((await call(server, "POST", "/api/keys/claim", { token, body: { device_ids: [device.id, bare.id, "nobody"] } })).json);
    }
    assert.deepEqual(claims.map((c) => Object.keys(c)), [[device.id], [device.id], [device.id]]);
    assert.notEqual(claims[0][device.id].key, claims[1][device.id].key);
    assert.equal(claims[1][device.id].key, claims[2][device.id].key);
  });

  it("lists a user's devices, replaces a session's device on a new registration and removes devices", async () => {
    const first = await registered(DEMO_B, 0);
    const again = await call(server, "POST", "/api/devices", {
      token: first.token,
      body: { name: "Again", platform: "web", curve25519: first.id.curve25519, ed25519: first.id.ed25519, one_time_keys: {}, fallback_key: null },
    });
    assert.notEqual(again.json.id, first.device.id);
    const list = (await call(server, "GET", `/api/users/${first.user.id}/devices`, { token: first.token })).json as Array<{ id: string }>;
    assert.ok(list.some((d) => d.id === again.json.id));
    assert.ok(!list.some((d) => d.id === first.device.id));

    const { token: stranger } = await signIn(server, DEMO_A);
    assert.equal((await call(server, "DELETE", `/api/devices/${again.json.id}`, { token: stranger })).status, 404);
    assert.equal((await call(server, "DELETE", `/api/devices/${again.json.id}`, { token: first.token })).status, 204);
    assert.deepEqual((await call(server, "GET", "/api/devices/me", { token: first.token })).json, { device: null, one_time_key_count: 0 });
  });

  it("answers the signing state of a user without a self-signing key", async () => {
    const { token, user } = await signIn(server, DEMO_A);
    const res = await call(server, "GET", `/api/users/${user.id}/signing`, { token });
    assert.deepEqual(res.json, { key: null, signatures: {}, pending: [] });
  });
});

describe("to-device mailbox", () => {
  it("delivers messages in pages after a cursor with the sender set by the service", async () => {
    const sender = await registered(DEMO_A, 0);
    const recipient = await registered(DEMO_B, 0);
    const content = { sender_key: sender.id.curve25519, type: 0, body: "AAAA" };
    const messages = Array.from({ length: 201 }, () => ({ device_id: recipient.device.id, type: "m.olm", content }));
    messages.push({ device_id: "no-such-device", type: "m.olm", content });
    assert.equal((await call(server, "POST", "/api/to-device", { token: sender.token, body: { messages } })).status, 204);

    const first = (await call(server, "GET", "/api/to-device?after=0", { token: recipient.token })).json;
    assert.equal(first.messages.length, 200);
    assert.deepEqual(first.messages[0], { sender_user_id: sender.user.id, sender_device_id: sender.device.id, content });
    const second = (await call(server, "GET", `/api/to-device?after=${first.next}`, { token: recipient.token })).json;
    assert.equal(second.messages.length, 1);
    const last = (await call(server, "GET", `/api/to-device?after=${second.next}`, { token: recipient.token })).json;
    assert.deepEqual(last, { messages: [], next: second.next });
    // Nothing was left for the device that does not exist, and the sender's own box is empty.
    assert.equal((await call(server, "GET", "/api/to-device", { token: sender.token })).json.messages.length, 0);
  });

  it("refuses malformed batches and senders without a device", async () => {
    const sender = await registered(DEMO_A, 0);
    const { token } = await signIn(server, DEMO_A);
    const bad = [
      { token: sender.token, body: { messages: [{ device_id: "x", type: "other", content: {} }] }, status: 400 },
      { token: sender.token, body: { messages: "no" }, status: 400 },
      { token, body: { messages: [] }, status: 404 },
    ];
    for (const c of bad) assert.equal((await call(server, "POST", "/api/to-device", { token: c.token, body: c.body })).status, c.status);
    assert.equal((await call(server, "GET", "/api/to-device?after=-1", { token: sender.token })).status, 400);
  });
});
