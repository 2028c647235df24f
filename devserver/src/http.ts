// Routing, request bodies and the single error body shared by every endpoint.
//
// A feature adds endpoints by listing them in its own route table (see
// routes.ts); the router does matching, authentication, body reading and error
// answers, so handlers only deal with validated input and return plain values.

import type { IncomingMessage, ServerResponse } from "node:http";
import type { App } from "./app.js";
import type { Session } from "./auth.js";

/** Largest JSON body any endpoint accepts. */
export const JSON_LIMIT = 1024 * 1024;

/** The fields of the one error body; everything except `detail` is optional. */
export interface ErrorBody {
  detail: string;
  error?: string;
  retry_at?: string;
  upgrade?: boolean;
}

/** Thrown anywhere below a handler to answer with the error body. */
export class HttpError extends Error {
  readonly status: number;
  readonly code: string | undefined;
  readonly retryAt: Date | undefined;
  readonly upgrade: boolean;
  readonly headers: Record<string, string>;

  constructor(
    status: number,
    detail: string,
    extra: { code?: string; retryAt?: Date; upgrade?: boolean; headers?: Record<string, string> } = {},
  ) {
    super(detail);
    this.status = status;
    this.code = extra.code;
    this.retryAt = extra.retryAt;
    this.upgrade = extra.upgrade === true;
    this.headers = extra.headers ?? {};
  }

  body(): ErrorBody {
    const body: ErrorBody = { detail: this.message };
    if (this.code !== undefined) body.error = this.code;
    if (this.retryAt !== undefined) body.retry_at = this.retryAt.toISOString();
    if (this.upgrade) body.upgrade = true;
    return body;
  }
}

export const badRequest = (detail: string, code?: string) =>
  new HttpError(400, detail, code === undefined ? {} : { code });
export const notSignedIn = () => new HttpError(401, "Not signed in.", { code: "unauthorized" });
export const notFound = () => new HttpError(404, "Not found.", { code: "not_found" });

/** A handler's answer with an explicit status or headers; plain values answer 200, undefined 204. */
export class Reply {
  constructor(
    readonly status: number,
    readonly body: unknown,
    readonly headers: Record<string, string> = {},
  ) {}
}

export const reply = (status: number, body: unknown, headers?: Record<string, string>) =>
  new Reply(status, body, headers);

export type Method = "GET" | "POST" | "PUT" | "PATCH" | "DELETE";

/** How the router treats the request body before calling the handler. */
export type BodyKind = "json" | "none" | "stream";

export interface Context {
  app: App;
  req: IncomingMessage;
  /** Path parameters, already percent-decoded. */
  params: Record<string, string>;
  query: URLSearchParams;
  /** Parsed JSON body (undefined when there was none or the route reads no body). */
  body: unknown;
  /** The caller's session when a valid bearer token came with the request. */
  session: Session | undefined;
}

export interface AuthedContext extends Context {
  session: Session;
}

export interface Route {
  method: Method;
  path: string;
  auth: boolean;
  bodyKind: BodyKind;
  handler: (ctx: Context) => unknown;
}

interface RouteOptions {
  body?: BodyKind;
}

const defaultBody = (method: Method): BodyKind => (method === "GET" ? "none" : "json");

/** An endpoint open to anyone. Path parameters are written `{name}`. */
export function route(
  method: Method,
  path: string,
  handler: (ctx: Context) => unknown,
  options: RouteOptions = {},
): Route {
  return { method, path, auth: false, bodyKind: options.body ?? defaultBody(method), handler };
}

/** An endpoint that needs `Authorization: Bearer <token>`. */
export function authed(
  method: Method,
  path: string,
  handler: (ctx: AuthedContext) => unknown,
  options: RouteOptions = {},
): Route {
  return {
    method,
    path,
    auth: true,
    bodyKind: options.body ?? defaultBody(method),
    handler: handler as (ctx: Context) => unknown,
  };
}

interface Compiled {
  route: Route;
  segments: Array<{ literal: string } | { param: string }>;
}

function compile(route: Route): Compiled {
  if (!route.path.startsWith("/")) throw new Error(`route path must start with "/": ${route.path}`);
  const segments = splitPath(route.path).map((s) => {
    const m = /^\{([a-z_][a-z0-9_]*)\}$/i.exec(s);
    if (m) return { param: m[1]! };
    if (s.includes("{") || s.includes("}")) throw new Error(`bad route segment: ${route.path}`);
    return { literal: s };
  });
  return { route, segments };
}

function splitPath(path: string): string[] {
  return path.split("/").filter((s) => s.length > 0);
}

function shape(c: Compiled): string {
  return c.segments.map((s) => ("literal" in s ? s.literal : "{}")).join("/");
}

export type Match =
  | { kind: "found"; route: Route; params: Record<string, string> }
  | { kind: "method"; allow: Method[] }
  | { kind: "none" };

export class Router {
  private readonly compiled: Compiled[];

  constructor(routes: Route[]) {
    this.compiled = routes.map(compile);
    const seen = new Set<string>();
    for (const c of this.compiled) {
      const key = `${c.route.method} ${shape(c)}`;
      if (seen.has(key)) throw new Error(`route registered twice: ${c.route.method} ${c.route.path}`);
      seen.add(key);
    }
  }

  /**
   * Finds the route for a raw request path (no query). Literal segments win
   * over parameters at the first position where candidates differ, so
   * /api/users/search is never taken for /api/users/{user}.
   */
  match(method: string, rawPath: string): Match {
    const parts = splitPath(rawPath);
    let best: { c: Compiled; params: Record<string, string> } | undefined;
    const allow = new Set<Method>();
    for (const c of this.compiled) {
      if (c.segments.length !== parts.length) continue;
      const params = matchSegments(c, parts);
      if (params === undefined) continue;
      if (c.route.method !== method) {
        allow.add(c.route.method);
        continue;
      }
      if (best === undefined || moreSpecific(c, best.c)) best = { c, params };
    }
    if (best) return { kind: "found", route: best.c.route, params: best.params };
    if (allow.size > 0) return { kind: "method", allow: [...allow] };
    return { kind: "none" };
  }
}

function matchSegments(c: Compiled, parts: string[]): Record<string, string> | undefined {
  const params: Record<string, string> = {};
  for (let i = 0; i < parts.length; i++) {
    const seg = c.segments[i]!;
    const part = parts[i]!;
    if ("literal" in seg) {
      if (seg.literal !== part) return undefined;
    } else {
      let value: string;
      try {
        value = decodeURIComponent(part);
      } catch {
        return undefined;
      }
      params[seg.param] = value;
    }
  }
  return params;
}

function moreSpecific(a: Compiled, b: Compiled): boolean {
  for (let i = 0; i < a.segments.length; i++) {
    const al = "literal" in a.segments[i]!;
    const bl = "literal" in b.segments[i]!;
    if (al !== bl) return al;
  }
  return false;
}

/** Reads the whole body up to `limit` bytes; larger bodies answer 413. */
export async function readBody(req: IncomingMessage, limit: number): Promise<Buffer> {
  const declared = req.headers["content-length"];
  if (declared !== undefined && Number(declared) > limit) throw tooLarge();
  const chunks: Buffer[] = [];
  let size = 0;
  for await (const chunk of req) {
    const buf = chunk as Buffer;
    size += buf.length;
    if (size > limit) throw tooLarge();
    chunks.push(buf);
  }
  return Buffer.concat(chunks, size);
}

const tooLarge = () => new HttpError(413, "That request is too large.", { code: "too_large" });

/** Reads a JSON body; an empty body reads as undefined. */
export async function readJson(req: IncomingMessage, limit = JSON_LIMIT): Promise<unknown> {
  const raw = await readBody(req, limit);
  const text = raw.toString("utf8").trim();
  if (text.length === 0) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    throw badRequest("The request body is not valid JSON.", "bad_json");
  }
}

// ---- Input checks for handlers ---------------------------------------------

/** The body as an object; anything else (array, text, nothing) answers 400. */
export function bodyObject(ctx: Context): Record<string, unknown> {
  const b = ctx.body;
  if (b === null || typeof b !== "object" || Array.isArray(b)) {
    throw badRequest("The request body must be a JSON object.", "bad_body");
  }
  return b as Record<string, unknown>;
}

export function requireString(
  obj: Record<string, unknown>,
  field: string,
  { max = 10_000, allowEmpty = false }: { max?: number; allowEmpty?: boolean } = {},
): string {
  const v = obj[field];
  if (typeof v !== "string" || (!allowEmpty && v.trim().length === 0)) {
    throw badRequest(`The field ${field} is missing.`, "missing_field");
  }
  if (v.length > max) throw badRequest(`The field ${field} is too long.`, "bad_field");
  return v;
}

export function optionalString(obj: Record<string, unknown>, field: string, max = 10_000): string | undefined {
  const v = obj[field];
  if (v === undefined || v === null) return undefined;
  if (typeof v !== "string") throw badRequest(`The field ${field} must be text.`, "bad_field");
  if (v.length > max) throw badRequest(`The field ${field} is too long.`, "bad_field");
  return v;
}

// ---- Answers ---------------------------------------------------------------

export function sendJson(res: ServerResponse, status: number, body: unknown, headers: Record<string, string> = {}) {
  if (res.headersSent) {
    res.destroy();
    return;
  }
  const text = JSON.stringify(body);
  res.writeHead(status, {
    ...headers,
    "Content-Type": "application/json; charset=utf-8",
    "Content-Length": Buffer.byteLength(text),
    "Cache-Control": "no-store",
  });
  res.end(text);
}

export function sendError(res: ServerResponse, err: HttpError) {
  sendJson(res, err.status, err.body(), err.headers);
}

export function sendNoContent(res: ServerResponse) {
  res.writeHead(204, { "Cache-Control": "no-store" });
  res.end();
}

/** Raw answer for the parser-level failures Node reports before any request object exists. */
export function clientErrorResponse(status: 400 | 408 | 413 | 431, detail: string): string {
  const reason = { 400: "Bad Request", 408: "Request Timeout", 413: "Payload Too Large", 431: "Request Header Fields Too Large" }[status];
  const text = JSON.stringify({ detail });
  return (
    `HTTP/1.1 ${status} ${reason}\r\n` +
    `Content-Type: application/json; charset=utf-8\r\n` +
    `Content-Length: ${Buffer.byteLength(text)}\r\n` +
    `Connection: close\r\n\r\n` +
    text
  );
}
