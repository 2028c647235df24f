// The sign-in steps after the first answer and the accounts' own links:
// second factor, phone code and PIN, registration and e-mail verification,
// password and PIN reset.

import type { IncomingMessage } from "node:http";
import type { App } from "./app.js";
import { hashPassword, signedIn, verifyPassword } from "./auth.js";
import type { Db } from "./db.js";
import { badRequest, bodyObject, HttpError, optionalString, requireString, route, type Route } from "./http.js";
import { issueToken, newCode, peekToken, useToken, type OneTime } from "./one_time.js";
import { insertUser, userByEmail, userById, type UserRow } from "./users.js";

const MINUTE = 60 * 1000;
const CODE_LIFETIME = 10 * MINUTE;
const LINK_LIFETIME = 24 * 60 * MINUTE;
/** Seconds before another code may be sent to the same number. */
export const RESEND_AFTER = 30;

const wrongCode = () => new HttpError(401, "That code is not right.", { code: "wrong_code" });
const wrongPin = () => new HttpError(401, "That PIN is not right.", { code: "wrong_pin" });
const codeExpired = () => badRequest("That code has expired. Ask for a new one.", "expired");

export const checkPassword = (password: string) => {
  if ([...password].length < 8) throw badRequest("Use at least 8 characters for your password.", "weak_password");
};
export const checkPin = (pin: string) => {
  if (!/^[0-9]{6}$/.test(pin)) throw badRequest("Your PIN must be 6 digits.", "bad_pin");
};

/** A phone number as stored: "+" and its digits; anything else answers 400. */
export function normalisePhone(text: string): string {
  const digits = text.replace(/[\s()\-.]/g, "").replace(/^\+/, "");
  if (!/^[0-9]{7,15}$/.test(digits)) throw badRequest("That does not look like a phone number.", "bad_phone");
  return `+${digits}`;
}

/** Sends a code to a number; a second code within RESEND_AFTER answers 429. */
export function sendPhoneCode(app: App, kind: "phone_start" | "phone_change", phone: string, userId: string | null) {
  const db = app.db;
  const recent = db
    .prepare("SELECT expires_at FROM one_time_tokens WHERE kind = ? AND json_extract(data, '$.phone') = ? ORDER BY expires_at DESC")
    .get(kind, phone) as { expires_at: number } | undefined;
  const sentAt = recent ? recent.expires_at - CODE_LIFETIME : 0;
  const nextAt = sentAt + RESEND_AFTER * 1000;
  if (nextAt > Date.now()) {
    throw new HttpError(429, "Wait a moment before asking for another code.", { code: "code_cooldown", retryAt: new Date(nextAt) });
  }
  const code = newCode();
  const startToken = issueToken(db, kind, userId, { phone, code }, CODE_LIFETIME);
  app.outbox.send("text", `Your Velna code is ${code}`);
  return { start_token: startToken, resend_after: RESEND_AFTER };
}

/** Checks a phone code; the entry's `phone` is the number it was sent to. */
export function usePhoneCode(db: Db, kind: "phone_start" | "phone_change", startToken: string, code: string): OneTime {
  return useToken(db, kind, startToken, (entry) => entry.data.code === code, wrongCode, codeExpired);
}

export function secondFactorStep(app: App, user: UserRow) {
  const code = newCode();
  const mfaToken = issueToken(app.db, "mfa", user.id, { code }, CODE_LIFETIME);
  app.outbox.send("text", `Your Velna sign-in code is ${code}`);
  return { mfa_required: true, mfa_token: mfaToken };
}

/** The PIN step when the account has a PIN, else the finished sign-in. */
function afterPhoneCode(app: App, user: UserRow, client: string | undefined, req: IncomingMessage, newAccount: boolean) {
  if (user.pin_hash !== null) {
    return { pin_required: true, pin_token: issueToken(app.db, "pin", user.id, { newAccount }, CODE_LIFETIME) };
  }
  return signedIn(app.db, user, client, req, newAccount);
}

/** The signed-in user of a token; a user deleted meanwhile makes the token useless. */
function tokenUser(db: Db, entry: OneTime): UserRow {
  const user = entry.userId === null ? undefined : userById(db, entry.userId);
  if (!user) throw codeExpired();
  return user;
}

function sendLink(app: App, req: IncomingMessage, path: string, token: string, what: string) {
  const host = req.headers.host ?? "127.0.0.1";
  app.outbox.send("email", `${what}: http://${host}${path}?token=${token}`);
}

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export const signInStepRoutes: Route[] = [
  route("POST", "/auth/mfa", (ctx) => {
    const body = bodyObject(ctx);
    const mfaToken = requireString(body, "mfa_token", { max: 256 });
    const code = requireString(body, "code", { max: 32 });
    const client = optionalString(body, "client", 32);
    const entry = useToken(ctx.app.db, "mfa", mfaToken, (e) => e.data.code === code, wrongCode, codeExpired);
    return signedIn(ctx.app.db, tokenUser(ctx.app.db, entry), client, ctx.req);
  }),

  route("POST", "/auth/phone/start", (ctx) => {
    const body = bodyObject(ctx);
    const phone = normalisePhone(requireString(body, "phone", { max: 64 }));
    return sendPhoneCode(ctx.app, "phone_start", phone, null);
  }),

  route("POST", "/auth/phone/verify", (ctx) => {
    const body = bodyObject(ctx);
    const startToken = requireString(body, "start_token", { max: 256 });
    const code = requireString(body, "code", { max: 32 });
    const client = optionalString(body, "client", 32);
    const phone = String(usePhoneCode(ctx.app.db, "phone_start", startToken, code).data.phone);
    const db = ctx.app.db;
    const existing = db.prepare("SELECT * FROM users WHERE phone = ?").get(phone) as UserRow | undefined;
    const user = existing ?? insertUser(db, { email: null, passwordHash: null, displayName: "", handle: null, phone });
    return afterPhoneCode(ctx.app, user, client, ctx.req, existing === undefined);
  }),

  route("POST", "/auth/phone/pin", async (ctx) => {
    const body = bodyObject(ctx);
    const pinToken = requireString(body, "pin_token", { max: 256 });
    const pin = requireString(body, "pin", { max: 32 });
    const client = optionalString(body, "client", 32);
    const db = ctx.app.db;
    // The hash check is asynchronous, so it runs before the token is used.
    const pending = peekToken(db, "pin", pinToken);
    const user = pending && pending.userId !== null ? userById(db, pending.userId) : undefined;
    const right = user?.pin_hash ? await verifyPassword(pin, user.pin_hash) : false;
    const entry = useToken(db, "pin", pinToken, () => right, wrongPin, codeExpired);
    return signedIn(db, tokenUser(db, entry), client, ctx.req, entry.data.newAccount === true);
  }),

  route("POST", "/auth/phone/pin/recover", (ctx) => {
    const body = bodyObject(ctx);
    const pending = peekToken(ctx.app.db, "pin", requireString(body, "pin_token", { max: 256 }));
    if (!pending) throw codeExpired();
    const user = pending.userId === null ? undefined : userById(ctx.app.db, pending.userId);
    // Without a recovery address nothing is sent; the answer does not say which.
    if (user?.recovery_email) {
      const token = issueToken(ctx.app.db, "pin_reset", user.id, {}, LINK_LIFETIME);
      sendLink(ctx.app, ctx.req, "/reset-pin", token, "Reset your Velna PIN");
    }
  }),

  route("POST", "/auth/phone/pin/reset", async (ctx) => {
    const body = bodyObject(ctx);
    const token = requireString(body, "token", { max: 256 });
    const pin = requireString(body, "pin", { max: 32 });
    checkPin(pin);
    const pinHash = await hashPassword(pin);
    const entry = useToken(ctx.app.db, "pin_reset", token, () => true, wrongCode);
    ctx.app.db.prepare("UPDATE users SET pin_hash = ? WHERE id = ?").run(pinHash, tokenUser(ctx.app.db, entry).id);
  }),

  route("POST", "/auth/password/register", async (ctx) => {
    const body = bodyObject(ctx);
    const email = requireString(body, "email", { max: 320 }).trim();
    const password = requireString(body, "password", { max: 1024, allowEmpty: true });
    const firstName = requireString(body, "first_name", { max: 60 }).trim();
    const lastName = (optionalString(body, "last_name", 60) ?? "").trim();
    if (!EMAIL.test(email)) throw badRequest("Check the email address.", "bad_email");
    checkPassword(password);
    if (userByEmail(ctx.app.db, email)) {
      throw new HttpError(409, "An account with this email already exists. Sign in instead.", { code: "email_taken" });
    }
    const passwordHash = await hashPassword(password);
    if (userByEmail(ctx.app.db, email)) {
      throw new HttpError(409, "An account with this email already exists. Sign in instead.", { code: "email_taken" });
    }
    const displayName = lastName.length > 0 ? `${firstName} ${lastName}` : firstName;
    const user = insertUser(ctx.app.db, { email, passwordHash, displayName, handle: null, emailVerified: false });
    const token = issueToken(ctx.app.db, "verify_email", user.id, {}, LINK_LIFETIME);
    sendLink(ctx.app, ctx.req, "/verify-email", token, "Confirm your Velna email address");
    return { verification_required: true };
  }),

  route("POST", "/auth/verify-email", (ctx) => {
    const token = requireString(bodyObject(ctx), "token", { max: 256 });
    const entry = useToken(ctx.app.db, "verify_email", token, () => true, wrongCode);
    ctx.app.db.prepare("UPDATE users SET email_verified = 1 WHERE id = ?").run(tokenUser(ctx.app.db, entry).id);
  }),

  route("POST", "/auth/password/forgot", (ctx) => {
    const email = requireString(bodyObject(ctx), "email", { max: 320 });
    const user = userByEmail(ctx.app.db, email);
    // The same answer whether or not the address has an account.
    if (user && user.password_hash !== null) {
      const token = issueToken(ctx.app.db, "password_reset", user.id, {}, LINK_LIFETIME);
      sendLink(ctx.app, ctx.req, "/reset-password", token, "Reset your Velna password");
    }
  }),

  route("POST", "/auth/password/reset", async (ctx) => {
    const body = bodyObject(ctx);
    const token = requireString(body, "token", { max: 256 });
    const password = requireString(body, "password", { max: 1024, allowEmpty: true });
    checkPassword(password);
    const passwordHash = await hashPassword(password);
    const user = tokenUser(ctx.app.db, useToken(ctx.app.db, "password_reset", token, () => true, wrongCode));
    // Whoever knew the old password is signed out everywhere; following the link proves the address.
    ctx.app.db.transaction(() => {
      ctx.app.db.prepare("UPDATE users SET password_hash = ?, email_verified = 1 WHERE id = ?").run(passwordHash, user.id);
      dropAllSessions(ctx.app, user.id);
    })();
  }),
];

/** Ends every session of a user, including their realtime connections. */
export function dropAllSessions(app: App, userId: string) {
  const ids = app.db.prepare("SELECT id FROM sessions WHERE user_id = ?").all(userId) as Array<{ id: string }>;
  app.db.prepare("DELETE FROM sessions WHERE user_id = ?").run(userId);
  for (const { id } of ids) app.realtime.dropSession(id);
}
