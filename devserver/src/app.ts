// What every handler can reach: the database, the object store, the realtime hub and the build's version.

import { readFileSync } from "node:fs";
import type { Db } from "./db.js";
import type { Outbox } from "./outbox.js";
import type { Realtime } from "./realtime.js";
import type { Storage } from "./storage.js";

export interface App {
  db: Db;
  realtime: Realtime;
  version: string;
  outbox: Outbox;
  storage: Storage;
}

/** The version from package.json, read once at start. */
export const VERSION: string = (() => {
  const pkg = JSON.parse(readFileSync(new URL("../package.json", import.meta.url), "utf8")) as { version?: unknown };
  return typeof pkg.version === "string" ? pkg.version : "0.0.0";
})();
