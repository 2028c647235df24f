// Command line: devserver [--port N] [--data DIR] [--log] [--test-hooks] [--polling-only]

import { fileURLToPath } from "node:url";
import { resolve } from "node:path";
import { startServer } from "./server.js";

const USAGE = "usage: devserver [--port N] [--data DIR] [--log] [--test-hooks] [--polling-only]";
const DEFAULT_PORT = 8470;
const DEFAULT_DATA = fileURLToPath(new URL("../.data", import.meta.url));

interface Args {
  port: number;
  dataDir: string;
  log: boolean;
  testHooks: boolean;
  pollingOnly: boolean;
}

function parseArgs(argv: string[]): Args {
  const args: Args = { port: DEFAULT_PORT, dataDir: DEFAULT_DATA, log: false, testHooks: false, pollingOnly: false };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i]!;
    const eq = arg.indexOf("=");
    const name = eq > 0 && arg.startsWith("--") ? arg.slice(0, eq) : arg;
    const value = () => {
      if (eq > 0 && arg.startsWith("--")) return arg.slice(eq + 1);
      const next = argv[++i];
      if (next === undefined) fail(`${name} needs a value`);
      return next;
    };
    switch (name) {
      case "--port": {
        const text = value();
        const port = Number(text);
        if (!/^\d+$/.test(text) || port > 65535) fail(`not a port number: ${text}`);
        args.port = port;
        break;
      }
      case "--data": {
        const dir = value();
        if (dir.length === 0) fail("--data needs a folder");
        args.dataDir = resolve(dir);
        break;
      }
      case "--log":
        args.log = true;
        break;
      case "--test-hooks":
        args.testHooks = true;
        break;
      case "--polling-only":
        args.pollingOnly = true;
        break;
      case "-h":
      case "--help":
        console.log(USAGE);
        process.exit(0);
      default:
        fail(`unknown argument: ${arg}`);
    }
  }
  return args;
}

function fail(message: string): never {
  console.error(`devserver: ${message}\n${USAGE}`);
  process.exit(2);
}

async function main() {
  const args = parseArgs(process.argv.slice(2));
  let server;
  try {
    server = await startServer({
      port: args.port,
      dataDir: args.dataDir,
      ...(args.log ? { log: (line: string) => console.log(line) } : {}),
      testHooks: args.testHooks,
      pollingOnly: args.pollingOnly,
    });
  } catch (err) {
    console.error(`devserver: could not start on port ${args.port}: ${err instanceof Error ? err.message : String(err)}`);
    process.exit(1);
  }
  console.log(`devserver listening on ${server.url}`);

  const stop = (signal: string) => {
    console.log(`devserver stopping (${signal})`);
    server.close().then(
      () => process.exit(0),
      (err: unknown) => {
        console.error(`devserver: error while stopping: ${err instanceof Error ? err.message : String(err)}`);
        process.exit(1);
      },
    );
  };
  process.once("SIGTERM", () => stop("SIGTERM"));
  process.once("SIGINT", () => stop("SIGINT"));
}

void main();
