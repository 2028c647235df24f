// The object-storage stand-in's state: its files, the per-run secret that
// signs its addresses, and what tests can see and steer (the request log and
// made-up faults). Addresses carry an expiry and an HMAC over the method, the
// key, the part number, the body length and the expiry, so an address only
// ever allows what the service made it for, until it expires or the server
// restarts.

import { createHmac, randomBytes, timingSafeEqual } from "node:crypto";
import { ObjectStore } from "./object_store.js";

/** How long an address stays valid; playback refreshes its address every 40 minutes. */
export const URL_LIFETIME_S = 3600;

/** What a signed address allows: one method on one key (one part of it, with a fixed body length, for PUTs). */
export interface Grant {
  method: "GET" | "PUT";
  key: string;
  part?: number;
  length?: number;
}

export interface StorageLogEntry {
  method: string;
  key: string;
  part: number | null;
  range: string | null;
  /** null for a call held open by a stall fault. */
  status: number | null;
}

export type StorageFault = { count: number; status: 403 | 404 | 409 } | { count: number; stall: true };

const LOG_LIMIT = 5000;

export class Storage {
  readonly store: ObjectStore;
  /** Set once the server listens: addresses point at it. */
  baseUrl = "";
  private readonly secret = randomBytes(32);
  private fault: StorageFault | undefined;
  private readonly entries: StorageLogEntry[] = [];

  constructor(
    dataDir: string,
    /** Milliseconds since the epoch; tests move it to expire addresses. */
    readonly now: () => number = Date.now,
  ) {
    this.store = new ObjectStore(dataDir);
  }

  signedUrl(grant: Grant): string {
    const expires = Math.floor(this.now() / 1000) + URL_LIFETIME_S;
    const query = new URLSearchParams();
    if (grant.part !== undefined) query.set("part", String(grant.part));
    if (grant.length !== undefined) query.set("length", String(grant.length));
    query.set("expires", String(expires));
    query.set("sig", this.sign(grant, expires));
    return `${this.baseUrl}/storage/${grant.key}?${query}`;
  }

  /** Checks an address's signature and expiry; answers why it is refused, or undefined when it holds. */
  refusal(grant: Grant, expires: string | null, sig: string | null): "bad_signature" | "expired" | undefined {
    if (expires === null || sig === null || !/^\d{1,12}$/.test(expires)) return "bad_signature";
    const expected = Buffer.from(this.sign(grant, Number(expires)));
    const given = Buffer.from(sig);
    if (given.length !== expected.length || !timingSafeEqual(given, expected)) return "bad_signature";
    return Number(expires) * 1000 <= this.now() ? "expired" : undefined;
  }

  private sign(grant: Grant, expires: number): string {
    const text = [grant.method, grant.key, grant.part ?? "", grant.length ?? "", expires].join("\n");
    return createHmac("sha256", this.secret).update(text).digest("hex");
  }

  setFault(fault: StorageFault) {
    this.fault = fault.count > 0 ? { ...fault } : undefined;
  }

  /** The fault the next storage call gets, if one is set; each use counts down. */
  takeFault(): StorageFault | undefined {
    const fault = this.fault;
    if (fault && --fault.count === 0) this.fault = undefined;
    return fault;
  }

  log(entry: StorageLogEntry) {
    this.entries.push(entry);
    if (this.entries.length > LOG_LIMIT) this.entries.splice(0, this.entries.length - LOG_LIMIT);
  }

  get logEntries(): readonly StorageLogEntry[] {
    return this.entries;
  }
}
