// The local service and the command-line client, as end-to-end tests use
// them: the service on a free port with a data folder of its own, and
// velna-cli with its own data folder per user.
import { execFile, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { root, waitFor } from './driver.mjs';

export const DEMO_PASSWORD = 'velna-demo-pass';
const cliProgram = process.env.VELNA_CLI ?? join(root, 'build/velna-cli');

// `args` add to the service's command line (e.g. --test-hooks).
export async function startService(args = []) {
  const data = mkdtempSync(join(tmpdir(), 'velna-e2e-service-'));
  const child = spawn(join(root, 'scripts/devserver'), ['--port', '0', '--data', data, ...args], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  let output = '';
  child.stdout.on('data', (chunk) => (output += chunk));
  const origin = await waitFor(() => /devserver listening on (\S+)/.exec(output)?.[1], {
    timeout: 120000,
    what: 'the local service',
  });
  const stop = async () => {
    child.kill('SIGTERM');
    await new Promise((done) => (child.exitCode !== null ? done() : child.once('exit', done)));
    rmSync(data, { recursive: true, force: true });
  };
  return { origin, stop };
}

// velna-cli signed in as one user; `run` answers the command's output or
// fails with its error output.
export async function cliUser(origin, email) {
  const data = mkdtempSync(join(tmpdir(), 'velna-e2e-cli-'));
  const run = (...args) =>
    new Promise((done, fail) => {
      execFile(cliProgram, ['--data', data, ...args], { env: { ...process.env, ASAN_OPTIONS: 'detect_leaks=0' } }, (error, stdout, stderr) =>
        error ? fail(new Error(`velna-cli ${args[0]}: ${stderr || error.message}`)) : done(stdout),
      );
    });
  await run('sign-in', '--server', origin, '--email', email, '--password', DEMO_PASSWORD);
  const remove = () => rmSync(data, { recursive: true, force: true });
  return { run, remove };
}
