import assert from "node:assert/strict";
import { spawn, type ChildProcess } from "node:child_process";
import { createServer } from "node:net";
import { fileURLToPath } from "node:url";
import { describe, it } from "node:test";
import { tempDir } from "./helpers.js";

const MAIN = fileURLToPath(new URL("../main.js", import.meta.url));
const LAUNCHER = fileURLToPath(new URL("../../../scripts/devserver", import.meta.url));

interface Run {
  child: ChildProcess;
  stdout: () => string;
  stderr: () => string;
  exit: Promise<number | null>;
}

function run(command: string, args: string[]): Run {
  const child = spawn(command, args, { stdio: ["ignore", "pipe", "pipe"] });
  let out = "";
  let err = "";
  child.stdout!.setEncoding("utf8").on("data", (d: string) => (out += d));
  child.stderr!.setEncoding("utf8").on("data", (d: string) => (err += d));
  const exit = new Promise<number | null>((resolve) => child.on("exit", (code) => resolve(code)));
  return { child, stdout: () => out, stderr: () => err, exit };
}

/** Resolves with the address from the "listening" line, or fails if the process ends first. */
function listening(r: Run): Promise<string> {
  return new Promise((resolve, reject) => {
    const check = () => {
      const m = /^devserver listening on (http:\/\/127\.0\.0\.1:\d+)$/m.exec(r.stdout());
      if (m) {
        r.child.stdout!.off("data", check);
        resolve(m[1]!);
      }
    };
    r.child.stdout!.on("data", check);
    void r.exit.then((code) => reject(new Error(`exited with ${code}: ${r.stderr()}`)));
  });
}

describe("command line", () => {
  for (const [name, command, prefix] of [
    ["dist/main.js", process.execPath, [MAIN]],
    ["scripts/devserver", LAUNCHER, []],
  ] as const) {
    for (const signal of ["SIGTERM", "SIGINT"] as const) {
      it(`${name} serves on 127.0.0.1 and stops cleanly on ${signal}`, async () => {
        const dir = tempDir();
        const r = run(command, [...prefix, "--port", "0", "--data", dir.path]);
        try {
          const url = await listening(r);
          const res = await fetch(`${url}/api/health`);
          assert.equal(res.status, 200);
          assert.equal(((await res.json()) as { status: string }).status, "ok");
          r.child.kill(signal);
          assert.equal(await r.exit, 0);
        } finally {
          r.child.kill("SIGKILL");
          dir.remove();
        }
      });
    }
  }

  const refused: Array<[string, string[]]> = [
    ["an unknown flag", ["--verbose"]],
    ["a port that is not a number", ["--port", "eighty"]],
    ["a port out of range", ["--port=70000"]],
    ["a flag without its value", ["--data"]],
  ];
  for (const [name, args] of refused) {
    it(`refuses ${name} with status 2 and the usage`, async () => {
      const r = run(process.execPath, [MAIN, ...args]);
      assert.equal(await r.exit, 2);
      assert.match(r.stderr(), /usage: devserver/);
      assert.doesNotMatch(r.stdout(), /listening/);
    });
  }

  it("ends with status 1 when the port is taken", async () => {
    const blocker = createServer();
    await new Promise<void>((resolve) => blocker.listen(0, "127.0.0.1", resolve));
    const port = (blocker.address() as { port: number }).port;
    const dir = tempDir();
    try {
      const r = run(process.execPath, [MAIN, `--port=${port}`, `--data=${dir.path}`]);
      assert.equal(await r.exit, 1);
      assert.match(r.stderr(), /could not start/);
    } finally {
      blocker.close();
      dir.remove();
    }
  });
});
