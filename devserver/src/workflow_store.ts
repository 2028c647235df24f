// The stored workflow, its record as admins read it, the service's clock for
// workflows (which tests may move forward), and what work each workflow asks
// of its owner's devices: people to welcome, and run instants within the
// coming day not yet prepared (all of them again when the prepared ones are
// to be replaced).

import type { App } from "./app.js";
import { memberOf } from "./chat_access.js";
import type { Db } from "./db.js";
import { nextRun, runsBetween, type Schedule } from "./workflow_schedule.js";

/** How far ahead owners' devices prepare runs. */
export const PREPARE_AHEAD_MS = 86_400_000;

export interface WorkflowRow {
  id: string;
  space_id: string;
  chat_id: string;
  name: string;
  kind: string;
  owner_id: string;
  definition: string;
  repeat: string | null;
  weekday: number | null;
  minute: number | null;
  tz: string | null;
  paused: number;
  problem: number;
  replace_runs: number;
  queued_until: string | null;
  announced_until: string | null;
  last_run_at: string | null;
  created_at: string;
  updated_at: string;
}

const offsets = new WeakMap<App, number>();

/** Now, for workflows: the real clock plus however far tests moved it. */
export const workflowNow = (app: App) => Date.now() + (offsets.get(app) ?? 0);

export function moveWorkflowClock(app: App, ms: number) {
  offsets.set(app, (offsets.get(app) ?? 0) + ms);
}

export function workflowRow(db: Db, id: string): WorkflowRow | undefined {
  return db.prepare("SELECT * FROM workflows WHERE id = ?").get(id) as WorkflowRow | undefined;
}

export function scheduleOf(w: WorkflowRow): Schedule | undefined {
  if (w.kind !== "recurring" || w.repeat === null || w.minute === null || w.tz === null) return undefined;
  return { repeat: w.repeat as Schedule["repeat"], weekday: w.weekday, minute: w.minute, tz: w.tz };
}

const iso = (ms: number) => new Date(ms).toISOString();

/** Whether the workflow is running: neither paused by an admin nor stopped by the service. */
export const running = (w: WorkflowRow) => w.paused === 0 && w.problem === 0;

/** The people still in the channel who wait to be welcomed. */
export function waitingOf(db: Db, w: WorkflowRow): string[] {
  const rows = db.prepare("SELECT user_id FROM workflow_waiting WHERE workflow_id = ? ORDER BY since, rowid").all(w.id) as Array<{ user_id: string }>;
  return rows.map((r) => r.user_id).filter((id) => memberOf(db, w.chat_id, id));
}

/** Run instants the owner's devices are to prepare now. */
export function runsToPrepare(w: WorkflowRow, now: number): number[] {
  const schedule = scheduleOf(w);
  if (!schedule || !running(w)) return [];
  const queued = w.replace_runs === 0 && w.queued_until !== null ? Date.parse(w.queued_until) : now;
  return runsBetween(schedule, Math.max(now, queued), now + PREPARE_AHEAD_MS);
}

export function workflowRecord(app: App, w: WorkflowRow) {
  const db = app.db;
  const schedule = scheduleOf(w);
  const next = schedule && running(w) ? iso(nextRun(schedule, workflowNow(app))) : null;
  const prepared = next !== null && db.prepare("SELECT 1 FROM workflow_runs WHERE workflow_id = ? AND send_at = ?").get(w.id, next) !== undefined;
  return {
    id: w.id,
    space_id: w.space_id,
    chat_id: w.chat_id,
    name: w.name,
    kind: w.kind,
    owner_id: w.owner_id,
    definition: JSON.parse(w.definition) as unknown,
    repeat: w.repeat,
    weekday: w.weekday,
    minute: w.minute,
    tz: w.tz,
    paused: w.paused !== 0,
    problem: w.problem !== 0,
    next_run_at: next,
    queued: prepared,
    queued_until: w.queued_until,
    waiting: w.kind === "welcome" ? waitingOf(db, w).length : 0,
    last_run_at: w.last_run_at,
    updated_at: w.updated_at,
  };
}

/** The owner's work: each running workflow with people to welcome, runs to prepare or runs to replace. */
export function workOf(app: App, ownerId: string) {
  const now = workflowNow(app);
  const rows = app.db.prepare("SELECT * FROM workflows WHERE owner_id = ? AND paused = 0 AND problem = 0 ORDER BY created_at, id").all(ownerId) as WorkflowRow[];
  const items = rows
    .map((w) => ({
      workflow: workflowRecord(app, w),
      welcome: w.kind === "welcome" ? waitingOf(app.db, w) : [],
      runs: runsToPrepare(w, now).map(iso),
      replace: w.replace_runs !== 0,
    }))
    .filter((item) => item.welcome.length > 0 || item.runs.length > 0 || item.replace);
  return { as_of: iso(now), items };
}
