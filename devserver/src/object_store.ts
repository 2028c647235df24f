// The object store's files: whole objects and the parts of multipart uploads
// in progress, under `storage/` in the data folder, so both outlive a
// restart. Every write goes to a temporary file first and is renamed into
// place, so a reader never sees half an object or half a part.

import { createHash, randomBytes } from "node:crypto";
import { createReadStream, createWriteStream, mkdirSync, rmSync } from "node:fs";
import { mkdir, readdir, rename, rm, stat } from "node:fs/promises";
import type { Readable } from "node:stream";
import { pipeline } from "node:stream/promises";
import { join } from "node:path";
import { HttpError } from "./http.js";

/** Storage keys are 32 lower-case hex characters, so they are safe as file names as they stand. */
export const KEY_PATTERN = /^[0-9a-f]{32}$/;

export const newKey = () => randomBytes(16).toString("hex");

export class ObjectStore {
  private readonly objects: string;
  private readonly uploads: string;
  private readonly tmp: string;

  constructor(dataDir: string) {
    const root = join(dataDir, "storage");
    this.objects = join(root, "objects");
    this.uploads = join(root, "uploads");
    this.tmp = join(root, "tmp");
    // Whatever a stopped server left half-written is of no use.
    rmSync(this.tmp, { recursive: true, force: true });
    for (const dir of [this.objects, this.uploads, this.tmp]) mkdirSync(dir, { recursive: true });
  }

  /** The object's size, or undefined when there is none. */
  async objectSize(key: string): Promise<number | undefined> {
    return fileSize(join(this.objects, key));
  }

  readObject(key: string, range?: { start: number; end: number }): Readable {
    return createReadStream(join(this.objects, key), range);
  }

  /** Stores a whole object from `body`, which must hold exactly `length` bytes; answers its ETag. */
  putObject(key: string, body: Readable, length: number): Promise<string> {
    return this.write(body, length, join(this.objects, key));
  }

  async startUpload(key: string) {
    await mkdir(join(this.uploads, key), { recursive: true });
  }

  async hasUpload(key: string): Promise<boolean> {
    return (await stat(join(this.uploads, key)).catch(() => undefined))?.isDirectory() === true;
  }

  /** Stores one part of a multipart upload in progress; answers its ETag, or undefined when there is no such upload. */
  async putPart(key: string, part: number, body: Readable, length: number): Promise<string | undefined> {
    if (!(await this.hasUpload(key))) return undefined;
    return this.write(body, length, join(this.uploads, key, String(part)));
  }

  /** The stored parts of an upload, by part number. */
  async listParts(key: string): Promise<Array<{ part: number; size: number }>> {
    const names = await readdir(join(this.uploads, key)).catch(() => [] as string[]);
    const parts: Array<{ part: number; size: number }> = [];
    for (const name of names) {
      if (!/^[1-9]\d*$/.test(name)) continue;
      const size = await fileSize(join(this.uploads, key, name));
      if (size !== undefined) parts.push({ part: Number(name), size });
    }
    return parts.sort((a, b) => a.part - b.part);
  }

  /** Joins parts 1..`parts` into the object and drops the upload. */
  async completeUpload(key: string, parts: number) {
    const target = this.tmpPath();
    try {
      const out = createWriteStream(target);
      for (let part = 1; part <= parts; part++) {
        await pipeline(createReadStream(join(this.uploads, key, String(part))), out, { end: part === parts });
      }
      await rename(target, join(this.objects, key));
    } catch (err) {
      await rm(target, { force: true });
      throw err;
    }
    await this.dropUpload(key);
  }

  async dropUpload(key: string) {
    await rm(join(this.uploads, key), { recursive: true, force: true });
  }

  private tmpPath() {
    return join(this.tmp, randomBytes(8).toString("hex"));
  }

  private async write(body: Readable, length: number, target: string): Promise<string> {
    const tmp = this.tmpPath();
    const md5 = createHash("md5");
    let size = 0;
    try {
      await pipeline(
        body,
        async function* (chunks: AsyncIterable<Buffer>) {
          for await (const chunk of chunks) {
            size += chunk.length;
            if (size > length) throw wrongLength();
            md5.update(chunk);
            yield chunk;
          }
          if (size !== length) throw wrongLength();
        },
        createWriteStream(tmp),
      );
      await rename(tmp, target);
    } catch (err) {
      await rm(tmp, { force: true });
      throw err;
    }
    return `"${md5.digest("hex")}"`;
  }
}

export const noUpload = () => new HttpError(404, "There is no such upload.", { code: "no_upload" });

export const wrongLength = () =>
  new HttpError(400, "The body does not have the length this address was made for.", { code: "bad_length" });

async function fileSize(path: string): Promise<number | undefined> {
  const s = await stat(path).catch(() => undefined);
  return s?.isFile() ? s.size : undefined;
}
