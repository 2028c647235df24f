// Reading a chat's messages as one member sees them: a view is the main
// conversation or one thread (relations count with their target's view),
// without what the member hid or cleared. Pages run by seq.

import type { Db } from "./db.js";
import type { MessageRow } from "./message_record.js";

export interface ViewQuery {
  chatId: string;
  userId: string;
  clearedSeq: number;
  /** The thread's root message id; null for the main conversation. */
  thread: string | null;
  kind?: string | undefined;
}

export interface Page {
  limit: number;
  /** Only seqs below this. */
  before?: number | undefined;
  /** Only seqs above this; the page then starts right after it. */
  after?: number | undefined;
}

/** The condition that message `m` has not expired nor been hidden by user `@user`. */
export const STILL_SEEN =
  "(m.expires_at IS NULL OR m.expires_at > strftime('%Y-%m-%dT%H:%M:%fZ', 'now')) " +
  "AND NOT EXISTS (SELECT 1 FROM hidden_messages h WHERE h.user_id = @user AND h.message_id = m.id)";

/** Named parameters with the unset ones left out (SQLite refuses undefined values). */
export const params = (values: Record<string, unknown>) =>
  Object.fromEntries(Object.entries(values).filter(([, v]) => v !== undefined));

function where(q: ViewQuery): string {
  return [
    "m.chat_id = @chat",
    "m.seq > @cleared",
    STILL_SEEN,
    q.thread === null ? "COALESCE(m.thread_root, t.thread_root) IS NULL" : "COALESCE(m.thread_root, t.thread_root) = @thread",
    ...(q.kind === undefined ? [] : ["m.kind = @kind"]),
  ].join(" AND ");
}

/** One page of a view in ascending seq: the oldest after `after` when given, else the newest below `before`. */
export function viewPage(db: Db, q: ViewQuery, page: Page): MessageRow[] {
  const bounds = [
    ...(page.after === undefined ? [] : ["m.seq > @after"]),
    ...(page.before === undefined ? [] : ["m.seq < @before"]),
  ];
  const ascending = page.after !== undefined;
  const rows = db
    .prepare(
      `SELECT m.* FROM messages m LEFT JOIN messages t ON t.id = m.relates_to
       WHERE ${[where(q), ...bounds].join(" AND ")} ORDER BY m.seq ${ascending ? "ASC" : "DESC"} LIMIT @limit`,
    )
    .all(params({
      chat: q.chatId,
      user: q.userId,
      cleared: q.clearedSeq,
      thread: q.thread,
      kind: q.kind,
      after: page.after,
      before: page.before,
      limit: page.limit,
    })) as MessageRow[];
  return ascending ? rows : rows.reverse();
}

/** The member's visible message with this id in the chat, if any. */
export function visibleMessage(db: Db, chatId: string, userId: string, clearedSeq: number, id: string): MessageRow | undefined {
  return db
    .prepare(
      `SELECT m.* FROM messages m WHERE m.id = @id AND m.chat_id = @chat AND m.seq > @cleared AND ${STILL_SEEN}`,
    )
    .get({ id, chat: chatId, user: userId, cleared: clearedSeq }) as MessageRow | undefined;
}
