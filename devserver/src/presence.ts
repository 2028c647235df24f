// Presence: whether users are connected now and when they were last seen,
// for the people a client shows in its direct chats.

import { privacyOf } from "./account.js";
import { authed, badRequest, type AuthedContext, type Route } from "./http.js";
import type { App } from "./app.js";
import { toCircle } from "./contacts_circle.js";
import { userById } from "./users.js";

/** The most users one request may ask about. */
export const MAX_PRESENCE_IDS = 200;

interface PresenceRecord {
  online: boolean;
  last_seen: string | null;
}

async function presence(ctx: AuthedContext): Promise<Record<string, PresenceRecord>> {
  const ids = [...new Set((ctx.query.get("ids") ?? "").split(",").filter((id) => id.length > 0))];
  if (ids.length > MAX_PRESENCE_IDS) throw badRequest(`Ask about at most ${MAX_PRESENCE_IDS} users at a time.`, "bad_field");
  const answer: Record<string, PresenceRecord> = {};
  for (const id of ids) {
    const user = userById(ctx.app.db, id);
    if (!user) continue;
    // A user who shows their last-seen time to fewer people than everyone shows nothing here.
    if (id !== ctx.session.user.id && privacyOf(user)["last_seen_visibility"] !== "everyone") {
      answer[id] = { online: false, last_seen: null };
      continue;
    }
    const sockets = await ctx.app.realtime.socketsOf(id);
    const seen = ctx.app.db.prepare("SELECT MAX(last_used_at) AS at FROM sessions WHERE user_id = ?").get(id) as {
      at: string | null;
    };
    answer[id] = { online: sockets.some((s) => !s.away), last_seen: seen.at };
  }
  return answer;
}

/**
 * Tells the user's own devices and everyone sharing a chat with them that they
 * came online or went offline (their devices then ask each other for missing
 * keys). Someone who hides their last-seen time is announced to themselves only.
 */
export function announcePresence(app: App, userId: string, online: boolean) {
  const user = userById(app.db, userId);
  if (!user) return;
  const seen = app.db.prepare("SELECT MAX(last_used_at) AS at FROM sessions WHERE user_id = ?").get(userId) as {
    at: string | null;
  };
  const payload = { user_id: userId, online, last_seen: seen.at };
  if (privacyOf(user)["last_seen_visibility"] !== "everyone") {
    app.realtime.toUser(userId, "presence", payload);
    return;
  }
  toCircle(app, userId, "presence", payload);
}

export const presenceRoutes: Route[] = [authed("GET", "/api/presence", presence)];
