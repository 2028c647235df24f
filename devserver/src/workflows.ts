// Workflows of a space: admins write, change and delete them; the service
// keeps each definition as the opaque envelope the owner's device made, asks
// the owner's devices for work (people to welcome, runs to prepare), stores
// the runs they prepare and posts each as the owner's message at its time,
// once. Only members' devices can encrypt for a channel, hence the split.

import { randomUUID } from "node:crypto";
import type { App } from "./app.js";
import { channelsOf } from "./channel_access.js";
import { memberOf } from "./chat_access.js";
import { authed, badRequest, bodyObject, HttpError, notFound, requireString, type AuthedContext, type Route } from "./http.js";
import { announceMessage, appendMessage } from "./message_store.js";
import { requireSpaceAdmin, spaceForbidden } from "./space_access.js";
import { announceWorkflows, ownerCanPost } from "./workflow_hooks.js";
import { isTimeZone, type Repeat } from "./workflow_schedule.js";
import { PREPARE_AHEAD_MS, runsToPrepare, workflowNow, workflowRecord, workflowRow, workOf, type WorkflowRow } from "./workflow_store.js";

export const MAX_WORKFLOW_NAME = 80;
/** Largest definition or run envelope, as JSON text: a 4000-character text encrypted, with room to spare. */
const MAX_ENVELOPE = 64 * 1024;
const MAX_RUNS = 64;
const REPEATS = new Set<string>(["daily", "weekdays", "weekly"]);

function envelopeText(value: unknown, field: string): string {
  if (value === null || typeof value !== "object" || Array.isArray(value)) throw badRequest(`The field ${field} must be an envelope.`, "bad_field");
  const text = JSON.stringify(value);
  if (text.length > MAX_ENVELOPE) throw badRequest(`The field ${field} is too large.`, "bad_field");
  return text;
}

function nameOf(value: unknown): string {
  const name = typeof value === "string" ? value.trim() : "";
  if (name.length === 0 || [...name].length > MAX_WORKFLOW_NAME) throw badRequest(`A workflow's name must be 1 to ${MAX_WORKFLOW_NAME} characters.`, "bad_field");
  return name;
}

function wholeIn(value: unknown, field: string, max: number): number {
  if (!Number.isInteger(value) || (value as number) < 0 || (value as number) > max) throw badRequest(`The field ${field} must be a whole number from 0 to ${max}.`, "bad_field");
  return value as number;
}

type ScheduleFields = Pick<WorkflowRow, "repeat" | "weekday" | "minute" | "tz">;

/** The schedule after a change; a weekday belongs only to weekly runs. */
function scheduleChange(current: ScheduleFields, body: Record<string, unknown>): ScheduleFields {
  const next = { ...current };
  if ("repeat" in body) {
    if (typeof body["repeat"] !== "string" || !REPEATS.has(body["repeat"])) throw badRequest("The field repeat must be daily, weekdays or weekly.", "bad_field");
    next.repeat = body["repeat"] as Repeat;
  }
  if ("minute" in body) next.minute = wholeIn(body["minute"], "minute", 1439);
  if ("weekday" in body) next.weekday = body["weekday"] === null ? null : wholeIn(body["weekday"], "weekday", 6);
  if ("tz" in body) {
    if (typeof body["tz"] !== "string" || !isTimeZone(body["tz"])) throw badRequest("The field tz must name a time zone.", "bad_field");
    next.tz = body["tz"];
  }
  if (next.repeat === null || next.minute === null) throw badRequest("A recurring workflow needs repeat and minute.", "missing_field");
  if (next.repeat === "weekly" && next.weekday === null) throw badRequest("A weekly workflow needs a weekday.", "missing_field");
  if (next.repeat !== "weekly") next.weekday = null;
  next.tz ??= "UTC";
  return next;
}

function spaceWorkflow(ctx: AuthedContext): WorkflowRow {
  const { space } = requireSpaceAdmin(ctx.app.db, ctx.params["space"]!, ctx.session.user.id);
  const w = workflowRow(ctx.app.db, ctx.params["workflow"]!);
  if (!w || w.space_id !== space.id) throw notFound();
  return w;
}

/** A workflow the caller owns: only the owner's devices hand in its work. */
function ownWorkflow(ctx: AuthedContext): WorkflowRow {
  const w = workflowRow(ctx.app.db, ctx.params["workflow"]!);
  if (!w) throw notFound();
  if (w.owner_id !== ctx.session.user.id) throw spaceForbidden("Only the workflow's owner can do that.");
  return w;
}

const stopped = () => new HttpError(409, "This workflow is paused or stopped.", { code: "workflow_stopped" });

function createWorkflow(ctx: AuthedContext) {
  const me = ctx.session.user.id;
  const db = ctx.app.db;
  const { space } = requireSpaceAdmin(db, ctx.params["space"]!, me);
  const body = bodyObject(ctx);
  const chatId = body["chat_id"];
  const chat = typeof chatId === "string" ? channelsOf(db, space.id).find((c) => c.id === chatId) : undefined;
  if (!chat) throw badRequest("The field chat_id must name a channel of this space.", "bad_field");
  if (!memberOf(db, chat.id, me)) throw spaceForbidden("Join the channel to write its workflows.");
  const kind = body["kind"];
  if (kind !== "welcome" && kind !== "recurring") throw badRequest("The kind must be welcome or recurring.", "bad_field");
  const schedule = kind === "recurring" ? scheduleChange({ repeat: null, weekday: null, minute: null, tz: null }, body) : { repeat: null, weekday: null, minute: null, tz: null };
  const now = new Date(workflowNow(ctx.app)).toISOString();
  const row: WorkflowRow = {
    id: randomUUID(),
    space_id: space.id,
    chat_id: chat.id,
    name: nameOf(body["name"]),
    kind,
    owner_id: me,
    definition: envelopeText(body["definition"], "definition"),
    ...schedule,
    paused: 0,
    problem: 0,
    replace_runs: 0,
    queued_until: null,
    announced_until: null,
    last_run_at: null,
    created_at: now,
    updated_at: now,
  };
  db.prepare(
    `INSERT INTO workflows (id, space_id, chat_id, name, kind, owner_id, definition, repeat, weekday, minute, tz, paused, problem,
       replace_runs, queued_until, announced_until, last_run_at, created_at, updated_at)
     VALUES (@id, @space_id, @chat_id, @name, @kind, @owner_id, @definition, @repeat, @weekday, @minute, @tz, @paused, @problem,
       @replace_runs, @queued_until, @announced_until, @last_run_at, @created_at, @updated_at)`,
  ).run(row);
  announceWorkflows(ctx.app, space.id);
  return workflowRecord(ctx.app, row);
}

function updateWorkflow(ctx: AuthedContext) {
  const me = ctx.session.user.id;
  const db = ctx.app.db;
  const w = spaceWorkflow(ctx);
  const body = bodyObject(ctx);
  const next: WorkflowRow = { ...w, updated_at: new Date(workflowNow(ctx.app)).toISOString() };
  for (const key of Object.keys(body)) {
    if (!["name", "definition", "repeat", "minute", "weekday", "tz", "paused"].includes(key)) throw badRequest(`The field ${key.slice(0, 64)} cannot be changed.`, "bad_field");
  }
  if ("name" in body) next.name = nameOf(body["name"]);
  if ("paused" in body) {
    if (typeof body["paused"] !== "boolean") throw badRequest("The field paused must be true or false.", "bad_field");
    next.paused = body["paused"] ? 1 : 0;
  }
  const reschedules = ["repeat", "minute", "weekday", "tz"].some((key) => key in body);
  if (reschedules) {
    if (w.kind !== "recurring") throw badRequest("Only a recurring workflow has a schedule.", "bad_field");
    Object.assign(next, scheduleChange(w, body));
  }
  if ("definition" in body) {
    // New text is written by the saver's device, so the saver becomes the owner and the workflow may run again.
    if (!memberOf(db, w.chat_id, me)) throw spaceForbidden("Join the channel to write its workflows.");
    next.definition = envelopeText(body["definition"], "definition");
    next.owner_id = me;
    next.problem = ownerCanPost(ctx.app, next) ? 0 : 1;
  }
  const runsChange = w.kind === "recurring" && ("definition" in body || reschedules || next.paused !== w.paused);
  if (runsChange) {
    // Prepared runs no longer match: they are dropped (a pause) or to be prepared again.
    db.prepare("DELETE FROM workflow_runs WHERE workflow_id = ?").run(w.id);
    next.queued_until = null;
    next.announced_until = null;
    next.replace_runs = next.paused === 0 && w.queued_until !== null ? 1 : 0;
  }
  db.prepare(
    `UPDATE workflows SET name = @name, definition = @definition, owner_id = @owner_id, repeat = @repeat, weekday = @weekday,
       minute = @minute, tz = @tz, paused = @paused, problem = @problem, replace_runs = @replace_runs, queued_until = @queued_until,
       announced_until = @announced_until, updated_at = @updated_at WHERE id = @id`,
  ).run(next);
  announceWorkflows(ctx.app, w.space_id);
  announceWork(ctx.app);
  return undefined;
}

function instantIn(value: unknown, now: number): string {
  const ms = typeof value === "string" && value.length <= 40 ? Date.parse(value) : NaN;
  // Runs lie ahead, within the stretch devices prepare (with a minute of slack for clocks).
  if (Number.isNaN(ms) || ms < now - 60_000 || ms > now + PREPARE_AHEAD_MS + 60_000) throw badRequest("Each run's send_at must be a time within the coming day.", "bad_field");
  return new Date(ms).toISOString();
}

function putRuns(ctx: AuthedContext) {
  const db = ctx.app.db;
  const w = ownWorkflow(ctx);
  if (w.kind !== "recurring" || w.paused || w.problem) throw stopped();
  const body = bodyObject(ctx);
  const now = workflowNow(ctx.app);
  const list = body["runs"];
  if (!Array.isArray(list) || list.length > MAX_RUNS) throw badRequest(`The field runs must list at most ${MAX_RUNS} runs.`, "bad_field");
  const runs = list.map((r: unknown) => {
    if (r === null || typeof r !== "object" || Array.isArray(r)) throw badRequest("Each run needs client_id, send_at and envelope.", "bad_field");
    const run = r as Record<string, unknown>;
    return { client_id: requireString(run, "client_id", { max: 200 }), send_at: instantIn(run["send_at"], now), envelope: envelopeText(run["envelope"], "envelope") };
  });
  const replace = body["replace"] === true;
  const definition = replace && body["definition"] !== undefined ? envelopeText(body["definition"], "definition") : w.definition;
  const device = db.prepare("SELECT device_id FROM session_devices WHERE session_id = ?").get(ctx.session.id) as { device_id: string } | undefined;
  db.transaction(() => {
    if (replace) db.prepare("DELETE FROM workflow_runs WHERE workflow_id = ?").run(w.id);
    const insert = db.prepare("INSERT OR IGNORE INTO workflow_runs (workflow_id, send_at, client_id, envelope, device_id) VALUES (?, ?, ?, ?, ?)");
    for (const run of runs) insert.run(w.id, run.send_at, run.client_id, run.envelope, device?.device_id ?? null);
    const latest = [w.queued_until, ...runs.map((r) => r.send_at)].filter((t): t is string => t !== null).sort().at(-1) ?? null;
    db.prepare("UPDATE workflows SET queued_until = ?, definition = ?, replace_runs = CASE WHEN ? THEN 0 ELSE replace_runs END WHERE id = ?").run(
      replace ? (runs.map((r) => r.send_at).sort().at(-1) ?? null) : latest,
      definition,
      replace ? 1 : 0,
      w.id,
    );
  })();
  announceWorkflows(ctx.app, w.space_id);
  return undefined;
}

/** Posts a workflow's message as its owner, once per client id. */
function postAsOwner(app: App, w: WorkflowRow, clientId: string, envelope: string, deviceId: string | null, mentions: string[] = []) {
  const db = app.db;
  const done = db.prepare("SELECT 1 FROM messages WHERE sender_id = ? AND client_id = ?").get(w.owner_id, clientId);
  if (done) return;
  const row = appendMessage(db, { chatId: w.chat_id, senderId: w.owner_id, senderDeviceId: deviceId, clientId, kind: "message", envelope, mentions });
  db.prepare("UPDATE workflows SET last_run_at = ? WHERE id = ?").run(new Date(workflowNow(app)).toISOString(), w.id);
  announceMessage(app, row);
}

function postWelcome(ctx: AuthedContext) {
  const db = ctx.app.db;
  const w = ownWorkflow(ctx);
  if (w.kind !== "welcome" || w.paused || w.problem) throw stopped();
  if (!ownerCanPost(ctx.app, w)) throw spaceForbidden("You can no longer post in this channel.");
  const body = bodyObject(ctx);
  const clientId = requireString(body, "client_id", { max: 200 });
  const envelope = envelopeText(body["envelope"], "envelope");
  const ids = body["user_ids"];
  if (!Array.isArray(ids) || ids.length > 500 || !ids.every((id) => typeof id === "string")) throw badRequest("The field user_ids must list user ids.", "bad_field");
  const greeted = (ids as string[]).filter((id) => memberOf(db, w.chat_id, id));
  const device = db.prepare("SELECT device_id FROM session_devices WHERE session_id = ?").get(ctx.session.id) as { device_id: string } | undefined;
  postAsOwner(ctx.app, w, clientId, envelope, device?.device_id ?? null, greeted);
  const clear = db.prepare("DELETE FROM workflow_waiting WHERE workflow_id = ? AND user_id = ?");
  for (const id of ids as string[]) clear.run(w.id, id);
  announceWorkflows(ctx.app, w.space_id);
  return undefined;
}

/**
 * Posts the prepared runs that are due, as their owner, and stops workflows
 * whose owner can no longer post (their runs are dropped).
 */
export function postDueRuns(app: App) {
  const db = app.db;
  const now = new Date(workflowNow(app)).toISOString();
  const due = db
    .prepare("SELECT r.*, w.paused, w.problem FROM workflow_runs r JOIN workflows w ON w.id = r.workflow_id WHERE r.send_at <= ? ORDER BY r.send_at")
    .all(now) as Array<{ workflow_id: string; send_at: string; client_id: string; envelope: string; device_id: string | null }>;
  const touched = new Set<string>();
  for (const run of due) {
    db.prepare("DELETE FROM workflow_runs WHERE workflow_id = ? AND send_at = ?").run(run.workflow_id, run.send_at);
    const w = workflowRow(db, run.workflow_id)!;
    touched.add(w.space_id);
    if (w.paused || w.problem) continue;
    if (!ownerCanPost(app, w)) {
      db.prepare("UPDATE workflows SET problem = 1 WHERE id = ?").run(w.id);
      db.prepare("DELETE FROM workflow_runs WHERE workflow_id = ?").run(w.id);
      continue;
    }
    postAsOwner(app, w, run.client_id, run.envelope, run.device_id);
  }
  for (const spaceId of touched) announceWorkflows(app, spaceId);
}

/** Tells owners when a run enters the stretch their devices prepare, or prepared runs are to be replaced (once each). */
export function announceWork(app: App) {
  const db = app.db;
  const rows = db.prepare("SELECT * FROM workflows WHERE kind = 'recurring' AND paused = 0 AND problem = 0").all() as WorkflowRow[];
  const now = workflowNow(app);
  for (const w of rows) {
    const runs = runsToPrepare(w, now).map((ms) => new Date(ms).toISOString());
    const fresh = runs.length > 0 && (w.announced_until === null || runs[0]! > w.announced_until);
    const replacing = w.replace_runs !== 0 && w.announced_until === null;
    if (!fresh && !replacing) continue;
    db.prepare("UPDATE workflows SET announced_until = ? WHERE id = ?").run(runs.at(-1) ?? new Date(now).toISOString(), w.id);
    app.realtime.toUser(w.owner_id, "workflows.due", {});
  }
}

/** Posts due runs and announces new work; the returned function stops the check. */
export function startWorkflowTimer(app: App, intervalMs = 1000): () => void {
  const timer = setInterval(() => {
    try {
      postDueRuns(app);
      announceWork(app);
    } catch (err) {
      console.error("devserver: running workflows failed:", err instanceof Error ? err.message : String(err));
    }
  }, intervalMs);
  timer.unref();
  return () => clearInterval(timer);
}

export const workflowRoutes: Route[] = [
  authed("GET", "/api/spaces/{space}/workflows", (ctx) => {
    const { space } = requireSpaceAdmin(ctx.app.db, ctx.params["space"]!, ctx.session.user.id);
    const rows = ctx.app.db.prepare("SELECT * FROM workflows WHERE space_id = ? ORDER BY created_at, id").all(space.id) as WorkflowRow[];
    return rows.map((w) => workflowRecord(ctx.app, w));
  }),
  authed("POST", "/api/spaces/{space}/workflows", (ctx) => {
    const record = createWorkflow(ctx);
    announceWork(ctx.app);
    return record;
  }),
  authed("PATCH", "/api/spaces/{space}/workflows/{workflow}", updateWorkflow),
  authed("DELETE", "/api/spaces/{space}/workflows/{workflow}", (ctx) => {
    const w = spaceWorkflow(ctx);
    ctx.app.db.prepare("DELETE FROM workflows WHERE id = ?").run(w.id);
    announceWorkflows(ctx.app, w.space_id);
    return undefined;
  }),
  authed("GET", "/api/workflows/work", (ctx) => workOf(ctx.app, ctx.session.user.id)),
  authed("PUT", "/api/workflows/{workflow}/runs", putRuns),
  authed("POST", "/api/workflows/{workflow}/welcome", postWelcome),
];
