// The object-storage stand-in's HTTP side, under /storage/{key}: PUT of a
// whole object or of one part of a multipart upload, GET with byte ranges,
// and HEAD, each only through a signed address that has not expired. Storage
// answers are not JSON except for errors, so it sits beside the router
// rather than in it.

import type { IncomingMessage, ServerResponse } from "node:http";
import type { Readable } from "node:stream";
import { pipeline } from "node:stream/promises";
import { HttpError, sendError } from "./http.js";
import { KEY_PATTERN, noUpload, wrongLength } from "./object_store.js";
import type { Grant, Storage } from "./storage.js";

export const STORAGE_PREFIX = "/storage/";

const NUMBER = /^(0|[1-9]\d{0,11})$/;

const refused = (why: "bad_signature" | "expired") =>
  new HttpError(403, why === "expired" ? "This address has expired." : "This address is not valid.", { code: why });
const noObject = () => new HttpError(404, "There is no such object.", { code: "no_object" });

/** Answers one storage call and records it in the storage log. */
export async function handleStorage(storage: Storage, req: IncomingMessage, res: ServerResponse, path: string, query: URLSearchParams) {
  const method = req.method ?? "";
  const key = path.slice(STORAGE_PREFIX.length);
  const partText = query.get("part");
  const range = method === "GET" || method === "HEAD" ? (req.headers.range ?? null) : null;
  const entry = { method, key: key.slice(0, 64), part: partText !== null && NUMBER.test(partText) ? Number(partText) : null, range };

  let body: Readable | undefined;
  const fault = storage.takeFault();
  if (fault && "stall" in fault) {
    // Held until the caller gives up or the server stops.
    storage.log({ ...entry, status: null });
    return;
  }
  try {
    if (fault) throw new HttpError(fault.status, "The storage refused this call (test fault).", { code: "test_fault" });
    if (method !== "GET" && method !== "HEAD" && method !== "PUT") {
      throw new HttpError(405, "That method is not allowed here.", { code: "method_not_allowed", headers: { Allow: "GET, HEAD, PUT" } });
    }
    if (!KEY_PATTERN.test(key)) throw noObject();
    const grant = grantOf(method, key, partText, query.get("length"));
    if (typeof grant === "string") throw refused(grant);
    const why = storage.refusal(grant, query.get("expires"), query.get("sig"));
    if (why) throw refused(why);
    if (method === "PUT") await put(storage, grant, req, res);
    else body = await get(storage, key, range, req, res);
  } catch (err) {
    if (!(err instanceof HttpError)) throw err;
    sendError(res, err);
  }
  // Logged once the status is out, before any body: a caller that has read the answer finds it in the log.
  storage.log({ ...entry, status: res.statusCode });
  // A caller that goes away mid-body ends the pipeline; there is nobody left to answer.
  if (body) await pipeline(body, res).catch(() => res.destroy());
}

function grantOf(method: string, key: string, part: string | null, length: string | null): Grant | "bad_signature" {
  if (method !== "PUT") return part === null && length === null ? { method: "GET", key } : "bad_signature";
  if (length === null || !NUMBER.test(length) || (part !== null && (!NUMBER.test(part) || part === "0"))) return "bad_signature";
  return { method: "PUT", key, length: Number(length), ...(part === null ? {} : { part: Number(part) }) };
}

async function put(storage: Storage, grant: Grant, req: IncomingMessage, res: ServerResponse) {
  const length = grant.length!;
  const declared = req.headers["content-length"];
  if (declared !== undefined && Number(declared) !== length) throw wrongLength();
  const etag =
    grant.part === undefined
      ? await storage.store.putObject(grant.key, req, length)
      : await storage.store.putPart(grant.key, grant.part, req, length);
  if (etag === undefined) throw noUpload();
  res.writeHead(200, { ETag: etag, "Content-Length": 0 });
  res.end();
}

/** Writes the head of a GET or HEAD answer; answers the body still to send. */
async function get(storage: Storage, key: string, rangeHeader: string | null, req: IncomingMessage, res: ServerResponse): Promise<Readable | undefined> {
  const size = await storage.store.objectSize(key);
  if (size === undefined) throw noObject();
  const range = rangeHeader === null ? undefined : parseRange(rangeHeader, size);
  if (range === "unsatisfiable") {
    throw new HttpError(416, "That range is outside the object.", { code: "bad_range", headers: { "Content-Range": `bytes */${size}` } });
  }
  const headers: Record<string, string | number> = {
    "Content-Type": "application/octet-stream",
    "Accept-Ranges": "bytes",
    "Cache-Control": "no-store",
    "Content-Length": range ? range.end - range.start + 1 : size,
  };
  if (range) headers["Content-Range"] = `bytes ${range.start}-${range.end}/${size}`;
  res.writeHead(range ? 206 : 200, headers);
  if (req.method === "HEAD" || size === 0) {
    res.end();
    return undefined;
  }
  return storage.store.readObject(key, range);
}

/**
 * One byte range of a "bytes=" header (first-last, first-, or -suffix). A
 * header of another form, or with several ranges, is ignored and the whole
 * object is sent, as HTTP allows.
 */
export function parseRange(header: string, size: number): { start: number; end: number } | "unsatisfiable" | undefined {
  const m = /^bytes=(\d*)-(\d*)$/.exec(header.trim());
  if (!m || (m[1] === "" && m[2] === "")) return undefined;
  if (m[1] === "") {
    const suffix = Number(m[2]);
    if (suffix === 0 || size === 0) return "unsatisfiable";
    return { start: Math.max(0, size - suffix), end: size - 1 };
  }
  const start = Number(m[1]);
  const last = m[2] === "" ? Infinity : Number(m[2]);
  if (last < start) return undefined;
  if (start >= size) return "unsatisfiable";
  return { start, end: Math.min(last, size - 1) };
}
