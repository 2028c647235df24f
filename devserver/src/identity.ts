// Identity providers through a local PKCE stub: /auth/start hands out an
// authorise address and a state; the authorise page signs in a demo account
// and redirects to velna://auth/callback with a one-time code; the exchange
// checks the S256 proof before it makes a session.

import { createHash, randomBytes } from "node:crypto";
import { createSession } from "./auth.js";
import { badRequest, bodyObject, HttpError, optionalString, reply, requireString, route, type Route } from "./http.js";
import { DEMO_ACCOUNTS } from "./seed.js";
import { userByEmail, userRecord } from "./users.js";

const PROVIDERS = new Set(["google", "apple", "microsoft"]);
const LIFETIME_MS = 10 * 60 * 1000;

interface Pending {
  provider: string;
  challenge: string | undefined;
  userId?: string;
  code?: string;
  created: number;
}

/** Keyed by state; codes are looked up through it. */
const pending = new Map<string, Pending>();

const failed = () => new HttpError(400, "That sign-in did not work. Try again, or use another way to sign in.", { code: "sign_in_failed" });

function sweep(now: number) {
  for (const [state, entry] of pending) if (now - entry.created > LIFETIME_MS) pending.delete(state);
}

export const identityRoutes: Route[] = [
  route("GET", "/auth/start", (ctx) => {
    const idp = ctx.query.get("idp") ?? "";
    if (!PROVIDERS.has(idp)) throw badRequest("That sign-in provider is not offered.", "bad_provider");
    const challenge = ctx.query.get("code_challenge") ?? undefined;
    if (challenge !== undefined && ctx.query.get("code_challenge_method") !== "S256") {
      throw badRequest("Only S256 challenges are accepted.", "bad_challenge");
    }
    sweep(Date.now());
    const state = randomBytes(16).toString("base64url");
    pending.set(state, { provider: idp, challenge, created: Date.now() });
    const host = ctx.req.headers.host ?? "127.0.0.1";
    return { url: `http://${host}/auth/idp/authorize?state=${state}`, state };
  }),

  // The provider's page: signs in the first demo account (or ?email=) and
  // sends the browser back to the program.
  route("GET", "/auth/idp/authorize", (ctx) => {
    const state = ctx.query.get("state") ?? "";
    const entry = pending.get(state);
    const back = new URL("velna://auth/callback");
    back.searchParams.set("state", state);
    const user = userByEmail(ctx.app.db, ctx.query.get("email") ?? DEMO_ACCOUNTS[0].email);
    if (!entry || !user || ctx.query.get("deny") !== null) {
      back.searchParams.set("error", "access_denied");
    } else {
      entry.code = randomBytes(16).toString("base64url");
      entry.userId = user.id;
      back.searchParams.set("code", entry.code);
    }
    return reply(302, { location: back.toString() }, { Location: back.toString() });
  }),

  route("POST", "/auth/native/exchange", (ctx) => {
    const body = bodyObject(ctx);
    const code = requireString(body, "code", { max: 256 });
    const state = requireString(body, "state", { max: 256 });
    const verifier = optionalString(body, "code_verifier", 256);
    const entry = pending.get(state);
    pending.delete(state);
    if (!entry || entry.code !== code || entry.userId === undefined) throw failed();
    if (entry.challenge !== undefined) {
      const proof = verifier === undefined ? "" : createHash("sha256").update(verifier, "ascii").digest("base64url");
      if (proof !== entry.challenge) throw failed();
    }
    const row = ctx.app.db.prepare("SELECT * FROM users WHERE id = ?").get(entry.userId) as Parameters<typeof userRecord>[0];
    const token = createSession(ctx.app.db, row.id, "native", ctx.req.headers["user-agent"]?.slice(0, 512));
    return { token, user: userRecord(row) };
  }),
];
