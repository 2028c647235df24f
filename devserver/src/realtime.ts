// The realtime connection: Socket.IO at /socket.io on the API's own server.
//
// Each socket authenticates with the session token in its handshake `auth`
// and joins one room for its user and one for its session, so features can
// reach every device of a user, and signing out can cut off exactly the
// sockets of that session.

import type { Server as HttpServer } from "node:http";
import { Server, type Socket } from "socket.io";
import type { Db } from "./db.js";
import { sessionForToken, touchSession } from "./auth.js";

export interface Realtime {
  /** Sends an event to every connected socket of a user. */
  toUser(userId: string, event: string, payload?: unknown): void;
  /** Disconnects the sockets opened with one session's token (after sign-out). */
  dropSession(sessionId: string): void;
  /** What is known about each socket a user has connected right now. */
  socketsOf(userId: string): Promise<SocketData[]>;
  close(): Promise<void>;
}

export interface SocketData {
  userId: string;
  sessionId: string;
  away: boolean;
}

const userRoom = (userId: string) => `user:${userId}`;
const sessionRoom = (sessionId: string) => `session:${sessionId}`;

type AppSocket = Socket<Record<string, (...args: unknown[]) => void>, Record<string, (...args: unknown[]) => void>, Record<string, never>, SocketData>;

/** Refusal carried to the client's connect_error, in the shape of the API's error body. */
class HandshakeRefused extends Error {
  readonly data = { detail: "Not signed in.", error: "unauthorized" };
  constructor() {
    super("Not signed in.");
  }
}

export interface RealtimeOptions {
  /** Refuse WebSocket upgrades (tests of the long-polling fallback). */
  pollingOnly: boolean;
  /** A `typing` flag a client sent, for its chat's other members. */
  onTyping: (userId: string, payload: unknown) => void;
  /** A user came online (a first socket that is not away) or went offline (their last socket closed). */
  onPresence: (userId: string, online: boolean) => void;
}

export function createRealtime(http: HttpServer, db: Db, options: RealtimeOptions): Realtime {
  const io = new Server<
    Record<string, (...args: unknown[]) => void>,
    Record<string, (...args: unknown[]) => void>,
    Record<string, never>,
    SocketData
  >(http, {
    path: "/socket.io",
    serveClient: false,
    maxHttpBufferSize: 1024 * 1024,
    ...(options.pollingOnly ? { transports: ["polling" as const] } : {}),
  });

  io.use((socket, next) => {
    const auth = socket.handshake.auth as unknown;
    const fields = auth !== null && typeof auth === "object" ? (auth as Record<string, unknown>) : {};
    const session = sessionForToken(db, fields["token"]);
    if (!session) {
      next(new HandshakeRefused());
      return;
    }
    socket.data.userId = session.user.id;
    socket.data.sessionId = session.id;
    socket.data.away = fields["away"] === true;
    next();
  });

  // How many sockets each user has open, to tell arrivals and departures.
  const open = new Map<string, number>();
  io.on("connection", (socket: AppSocket) => {
    void socket.join([userRoom(socket.data.userId), sessionRoom(socket.data.sessionId)]);
    touchSession(db, socket.data.sessionId);
    const userId = socket.data.userId;
    open.set(userId, (open.get(userId) ?? 0) + 1);
    if (open.get(userId) === 1 && !socket.data.away) options.onPresence(userId, true);
    socket.on("disconnect", () => {
      const left = (open.get(userId) ?? 1) - 1;
      if (left > 0) {
        open.set(userId, left);
        return;
      }
      open.delete(userId);
      options.onPresence(userId, false);
    });

    on(socket, "heartbeat", () => touchSession(db, socket.data.sessionId));
    on(socket, "away", (payload) => {
      const p = payload as { away?: unknown } | null | undefined;
      socket.data.away = typeof p === "object" && p !== null && p.away === true;
    });
    on(socket, "typing", (payload) => options.onTyping(socket.data.userId, payload));
  });

  return {
    toUser(userId, event, payload) {
      if (payload === undefined) io.to(userRoom(userId)).emit(event);
      else io.to(userRoom(userId)).emit(event, payload);
    },
    dropSession(sessionId) {
      io.in(sessionRoom(sessionId)).disconnectSockets(true);
    },
    async socketsOf(userId) {
      return (await io.in(userRoom(userId)).fetchSockets()).map((s) => ({ ...s.data }));
    },
    close() {
      // Also closes the HTTP server it is attached to.
      return new Promise((resolve) => io.close(() => resolve()));
    },
  };
}

/** Registers an event handler whose failures are logged instead of ending the process. */
function on(socket: AppSocket, event: string, handler: (...args: unknown[]) => void) {
  socket.on(event, (...args: unknown[]) => {
    try {
      handler(...args);
    } catch (err) {
      console.error(`devserver: realtime handler for ${event} failed:`, err instanceof Error ? err.message : err);
    }
  });
}
