// The HTTP server: the JSON API and the realtime socket on one port of the
// loopback interface.

import { createServer, type IncomingMessage, type ServerResponse } from "node:http";
import type { Socket } from "node:net";
import { VERSION, type App } from "./app.js";
import { bearerToken, sessionForToken, touchSession } from "./auth.js";
import { relayTyping } from "./chats.js";
import { openDb } from "./db.js";
import {
  clientErrorResponse,
  HttpError,
  notFound,
  notSignedIn,
  readJson,
  Reply,
  Router,
  sendError,
  sendJson,
  sendNoContent,
  type Context,
} from "./http.js";
import { createRealtime } from "./realtime.js";
import { announcePresence } from "./presence.js";
import { startLaterTimer } from "./later.js";
import { startWorkflowTimer } from "./workflows.js";
import { Outbox } from "./outbox.js";
import { allRoutes } from "./routes.js";
import { seedDemoAccounts } from "./seed.js";
import { Storage } from "./storage.js";
import { handleStorage, STORAGE_PREFIX } from "./storage_http.js";
import { testHookRoutes } from "./test_hooks.js";

/** The service only ever listens here: it is a stand-in for development and tests. */
export const HOST = "127.0.0.1";

export interface ServerOptions {
  /** 0 picks a free port. */
  port: number;
  dataDir: string;
  /** Called with one line per answered request (method, route, status); never with ids, tokens or bodies. */
  log?: (line: string) => void;
  /** Tests and benchmarks only: the /test routes that make chats and push realtime events. */
  testHooks?: boolean;
  /** Tests only: refuse WebSocket upgrades so that clients fall back to long-polling. */
  pollingOnly?: boolean;
  /** Tests only: the clock (milliseconds since the epoch) that storage addresses and unfinished uploads expire by. */
  now?: () => number;
}

export interface RunningServer {
  url: string;
  port: number;
  app: App;
  close(): Promise<void>;
}

export async function startServer(options: ServerOptions): Promise<RunningServer> {
  const storage = new Storage(options.dataDir, options.now);
  const db = openDb(options.dataDir);
  try {
    await seedDemoAccounts(db);
  } catch (err) {
    db.close();
    throw err;
  }

  const router = new Router([...allRoutes(), ...(options.testHooks ? testHookRoutes : [])]);
  let app: App | undefined;
  // The API's listener must exist before Socket.IO attaches: Socket.IO takes
  // over the listeners present at that moment and hands them every request
  // outside /socket.io; a listener added later would see its requests too.
  const http = createServer((req: IncomingMessage, res: ServerResponse) => {
    void handle(app!, router, req, res, options.log);
  });
  http.headersTimeout = 20_000;
  const realtime = createRealtime(http, db, {
    pollingOnly: options.pollingOnly === true,
    onTyping: (userId, payload) => relayTyping(app!, userId, payload),
    onPresence: (userId, online) => announcePresence(app!, userId, online),
  });
  app = { db, realtime, version: VERSION, outbox: new Outbox(), storage };
  const stopLater = startLaterTimer(app);
  const stopWorkflows = startWorkflowTimer(app);
  http.on("clientError", (err: NodeJS.ErrnoException, socket: Socket) => {
    // Like Node's own handler: never write over an answer already under way on this connection.
    const busy = (socket as Socket & { _httpMessage?: { headersSent?: boolean } | null })._httpMessage;
    if (err.code === "ECONNRESET" || !socket.writable || busy) {
      socket.destroy();
      return;
    }
    const status =
      err.code === "HPE_HEADER_OVERFLOW" ? 431 : err.code === "ERR_HTTP_REQUEST_TIMEOUT" ? 408 : 400;
    socket.end(clientErrorResponse(status, "The request could not be read."));
  });

  try {
    await new Promise<void>((resolve, reject) => {
      http.once("error", reject);
      http.listen(options.port, HOST, () => {
        http.off("error", reject);
        resolve();
      });
    });
  } catch (err) {
    stopLater();
    stopWorkflows();
    await realtime.close().catch(() => undefined);
    db.close();
    throw err;
  }

  const address = http.address();
  const port = typeof address === "object" && address !== null ? address.port : options.port;
  app.storage.baseUrl = `http://${HOST}:${port}`;
  let closing: Promise<void> | undefined;

  return {
    url: `http://${HOST}:${port}`,
    port,
    app,
    close() {
      closing ??= (async () => {
        stopLater();
        stopWorkflows();
        const done = realtime.close();
        http.closeAllConnections();
        await done;
        db.close();
      })();
      return closing;
    },
  };
}

async function handle(
  app: App,
  router: Router,
  req: IncomingMessage,
  res: ServerResponse,
  log: ((line: string) => void) | undefined,
) {
  let label = "(no route)";
  try {
    const url = req.url ?? "/";
    const q = url.indexOf("?");
    const path = q < 0 ? url : url.slice(0, q);
    const query = new URLSearchParams(q < 0 ? "" : url.slice(q + 1));
    if (path.startsWith(STORAGE_PREFIX)) {
      label = `${STORAGE_PREFIX}{key}`;
      await handleStorage(app.storage, req, res, path, query);
      if (res.writableEnded) log?.(`${req.method} ${label} ${res.statusCode}`);
      return;
    }

    const match = router.match(req.method ?? "", path);
    if (match.kind === "none") throw notFound();
    if (match.kind === "method") {
      throw new HttpError(405, "That method is not allowed here.", {
        code: "method_not_allowed",
        headers: { Allow: match.allow.join(", ") },
      });
    }
    const { route, params } = match;
    label = route.path;

    const token = bearerToken(req);
    const session = token === undefined ? undefined : sessionForToken(app.db, token);
    if (route.auth) {
      if (!session) throw notSignedIn();
      touchSession(app.db, session.id);
    }

    const body = route.bodyKind === "json" ? await readJson(req) : undefined;
    const ctx: Context = { app, req, params, query, body, session };
    const result = await route.handler(ctx);

    if (result instanceof Reply) {
      if (result.status === 204) sendNoContent(res);
      else sendJson(res, result.status, result.body, result.headers);
    } else if (result === undefined) {
      sendNoContent(res);
    } else {
      sendJson(res, 200, result);
    }
  } catch (err) {
    if (err instanceof HttpError) {
      sendError(res, err);
    } else if (req.destroyed || res.destroyed) {
      // The caller went away mid-request; there is nobody to answer.
    } else {
      // The message only: stacks and values may carry request data.
      console.error(`devserver: ${req.method} ${label} failed:`, err instanceof Error ? err.message : String(err));
      sendError(res, new HttpError(500, "Something went wrong on the server.", { code: "internal" }));
    }
  }
  log?.(`${req.method} ${label} ${res.statusCode}`);
}
