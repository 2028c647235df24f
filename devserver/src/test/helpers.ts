// Shared test set-up: a real server on a free port with its own data folder.

import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { io, type Socket } from "socket.io-client";
import { startServer, type RunningServer } from "../server.js";
import { DEMO_ACCOUNTS, DEMO_PASSWORD } from "../seed.js";

export const DEMO_A = DEMO_ACCOUNTS[0].email;
export const DEMO_B = DEMO_ACCOUNTS[1].email;
export const DEMO_C = DEMO_ACCOUNTS[3].email;
export const DEMO_D = DEMO_ACCOUNTS[4].email;
export { DEMO_PASSWORD };

export function tempDir(): { path: string; remove(): void } {
  const path = mkdtempSync(join(tmpdir(), "devserver-test-"));
  return { path, remove: () => rmSync(path, { recursive: true, force: true }) };
}

export interface TestServer extends RunningServer {
  dataDir: string;
  /** Stops the server and removes its data folder. */
  dispose(): Promise<void>;
}

export async function startTestServer(
  dataDir?: string,
  options: { testHooks?: boolean; pollingOnly?: boolean; now?: () => number } = {},
): Promise<TestServer> {
  const dir = dataDir === undefined ? tempDir() : undefined;
  const path = dataDir ?? dir!.path;
  const server = await startServer({ port: 0, dataDir: path, ...options });
  return Object.assign(server, {
    dataDir: path,
    async dispose() {
      await server.close();
      dir?.remove();
    },
  });
}

export interface Answer {
  status: number;
  headers: Headers;
  text: string;
  json: any;
}

export async function call(
  server: { url: string },
  method: string,
  path: string,
  options: { token?: string; body?: unknown; rawBody?: string; headers?: Record<string, string> } = {},
): Promise<Answer> {
  const headers: Record<string, string> = { Accept: "application/json", ...options.headers };
  if (options.token !== undefined) headers["Authorization"] = `Bearer ${options.token}`;
  let body: string | undefined = options.rawBody;
  if (options.body !== undefined) {
    body = JSON.stringify(options.body);
    headers["Content-Type"] = "application/json";
  }
  const res = await fetch(server.url + path, { method, headers, ...(body === undefined ? {} : { body }) });
  const text = await res.text();
  let json: unknown;
  try {
    json = text.length > 0 ? JSON.parse(text) : undefined;
  } catch {
    json = undefined;
  }
  return { status: res.status, headers: res.headers, text, json };
}

export async function signIn(server: { url: string }, email: string, password = DEMO_PASSWORD) {
  const res = await call(server, "POST", "/auth/password/login", { body: { email, password, client: "native" } });
  if (res.status !== 200) throw new Error(`sign-in failed with ${res.status}: ${res.text}`);
  return res.json as { token: string; user: { id: string; email: string } };
}

/** Every error answer carries the one error body: a detail text and only the known optional fields. */
export function isErrorBody(json: unknown): boolean {
  if (json === null || typeof json !== "object" || Array.isArray(json)) return false;
  const body = json as Record<string, unknown>;
  if (typeof body.detail !== "string" || body.detail.length === 0) return false;
  for (const [key, value] of Object.entries(body)) {
    if (key === "detail") continue;
    if (key === "error" && typeof value === "string") continue;
    if (key === "retry_at" && typeof value === "string" && !Number.isNaN(Date.parse(value))) continue;
    if (key === "upgrade" && typeof value === "boolean") continue;
    return false;
  }
  return true;
}

/** A small seeded random source, so a randomized run can be replayed from its seed. */
export function rng(seed: number) {
  let s = seed >>> 0;
  const next = () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n: number) => Math.floor(next() * n);
  const pick = <T,>(xs: readonly T[]): T => xs[int(xs.length)]!;
  const bytes = (n: number) => Buffer.from(Array.from({ length: n }, () => int(256)));
  return { next, int, pick, bytes };
}

/** A connected realtime socket that keeps every event it hears, for checks of who was told what. */
export interface Listener {
  socket: Socket;
  /** Payloads heard so far of one event. */
  heard(event: string): any[];
  /** Resolves with the first payload of `event` (already heard or next) that satisfies `match`. */
  next(event: string, match?: (payload: any) => boolean): Promise<any>;
  forget(): void;
  close(): void;
}

export async function listen(server: { url: string }, token: string): Promise<Listener> {
  const socket = io(server.url, { auth: { token }, transports: ["websocket"], reconnection: false, forceNew: true });
  const log: Array<[string, any]> = [];
  const waiters: Array<{ event: string; match: (p: any) => boolean; resolve: (p: any) => void }> = [];
  socket.onAny((event: string, payload: unknown) => {
    log.push([event, payload]);
    for (const w of [...waiters]) {
      if (w.event === event && w.match(payload)) {
        waiters.splice(waiters.indexOf(w), 1);
        w.resolve(payload);
      }
    }
  });
  await new Promise<void>((resolve, reject) => {
    socket.once("connect", () => resolve());
    socket.once("connect_error", reject);
  });
  return {
    socket,
    heard: (event) => log.filter(([e]) => e === event).map(([, p]) => p),
    next(event, match = () => true) {
      const seen = log.find(([e, p]) => e === event && match(p));
      if (seen) return Promise.resolve(seen[1]);
      return new Promise((resolve) => waiters.push({ event, match, resolve }));
    },
    forget: () => void log.splice(0),
    close: () => void socket.disconnect(),
  };
}
