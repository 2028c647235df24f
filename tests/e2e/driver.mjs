// A small WebDriver client for the real program: starts WebKitWebDriver,
// opens a session that launches build/velna, and speaks the W3C protocol
// over HTTP. Each session gets its own XDG folders so tests never touch the
// user's configuration.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

export const root = resolve(import.meta.dirname, '../..');
export const program = process.env.VELNA_PROGRAM ?? join(root, 'build/velna');
export const artifacts = join(root, 'build/test-artifacts');

export function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

// How the program ended, checked at the end of every session: status 0 and
// no sanitizer report. AddressSanitizer writes its reports into `dir`
// (log_path), so they are seen even when its stderr went to WebKitWebDriver;
// UndefinedBehaviorSanitizer writes to stderr only, and its findings end the
// program with status 1 (the build does not let it recover).
function exitWatch() {
  const dir = mkdtempSync(join(tmpdir(), 'velna-exit-'));
  return {
    dir,
    record: join(dir, 'status'),
    env: { ASAN_OPTIONS: `detect_leaks=0:log_path=${join(dir, 'sanitizer')}` },
  };
}

// The reports the program wrote; the folder is removed.
function collectReports(watch) {
  const reports = readdirSync(watch.dir).filter((name) => name.startsWith('sanitizer'))
    .map((name) => readFileSync(join(watch.dir, name), 'utf8'));
  rmSync(watch.dir, { recursive: true, force: true });
  return reports;
}

// Throws unless the program ended with status 0 and wrote no sanitizer report.
function checkExit(status, reports) {
  if (status !== 0 || reports.length > 0) {
    throw new Error(`the program ended with status ${status}${reports.map((r) => `\n${r}`).join('')}`);
  }
}

export const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

export async function waitFor(check, { timeout = 15000, interval = 100, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(interval);
  }
}

// Per-test home: XDG configuration, data and cache folders in a fresh temp dir.
export function makeHome() {
  const home = mkdtempSync(join(tmpdir(), 'velna-e2e-'));
  const env = {
    HOME: home,
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
  };
  for (const dir of Object.values(env)) mkdirSync(dir, { recursive: true });
  // The web process can outlive the program for a moment; with Mesa's shader
  // cache off it has nothing left to write into the home being removed.
  env.MESA_SHADER_CACHE_DISABLE = 'true';
  const remove = () => {
    try {
      rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    } catch (error) {
      // A leftover temp folder is not a test failure.
      console.error(`could not remove ${home}: ${error.code ?? error}`);
    }
  };
  return { home, env, remove };
}

export class Driver {
  // `browser` replaces how WebKitWebDriver launches the program ({binary, args});
  // the program starts in `cwd`.
  static async start({ env = {}, args = [], browser, cwd } = {}) {
    const port = await freePort();
    const watch = browser ? undefined : exitWatch();
    const child = spawn('WebKitWebDriver', [`--port=${port}`], {
      cwd,
      env: { ...process.env, ASAN_OPTIONS: 'detect_leaks=0', ...watch?.env, ...env },
      stdio: ['ignore', 'ignore', 'inherit'],
    });
    const driver = new Driver(`http://127.0.0.1:${port}`, child);
    driver.watch = watch;
    await waitFor(() => driver.ready(), { what: 'WebKitWebDriver' });
    const session = await driver.send('POST', '/session', {
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': browser ?? {
            binary: join(root, 'tests/e2e/record-exit'),
            args: [watch.record, program, '--automation', ...args],
          },
        },
      },
    });
    driver.session = session.sessionId;
    driver.bus = env.DBUS_SESSION_BUS_ADDRESS ?? process.env.DBUS_SESSION_BUS_ADDRESS;
    return driver;
  }

  constructor(base, child) {
    this.base = base;
    this.child = child;
  }

  async ready() {
    try {
      const answer = await fetch(`${this.base}/status`);
      return answer.ok;
    } catch {
      return false;
    }
  }

  async send(method, path, body) {
    const answer = await fetch(this.base + path, {
      method,
      headers: body ? { 'Content-Type': 'application/json' } : {},
      body: body ? JSON.stringify(body) : undefined,
    });
    const json = await answer.json();
    if (!answer.ok) throw new Error(`${method} ${path}: ${json.value?.error}: ${json.value?.message}`);
    return json.value;
  }

  command(method, path, body) {
    return this.send(method, `/session/${this.session}${path}`, body);
  }

  title() {
    return this.command('GET', '/title');
  }

  async screenshot() {
    return Buffer.from(await this.command('GET', '/screenshot'), 'base64');
  }

  // What a person would see: the whole X display as PNG. WebKitWebDriver's
  // own screenshot comes back blank under Xvfb, which has no GL.
  static captureDisplay(file) {
    mkdirSync(artifacts, { recursive: true });
    const path = join(artifacts, file);
    execFileSync('import', ['-window', 'root', path]);
    return path;
  }

  // Mean brightness (0..1) and colour count of a PNG, to tell a drawn window
  // from an empty display.
  static imageStats(path) {
    const out = execFileSync('convert', [path, '-format', '%[fx:mean] %k', 'info:']).toString().trim().split(' ');
    return { mean: Number(out[0]), colours: Number(out[1]) };
  }

  // Runs `body` (the text of an async function taking `args`) in the page.
  run(body, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
        .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));`;
    return this.command('POST', '/execute/async', { script, args });
  }

  // A real click, as a person's: the page sees a user gesture.
  async click(selector, using = 'css selector') {
    await this.command('POST', `/element/${await this.element(selector, using)}/click`, {});
  }

  async element(selector, using = 'css selector') {
    const found = await this.command('POST', '/element', { using, value: selector });
    return Object.values(found)[0];
  }

  // Text typed into an element as a person would.
  async type(css, text) {
    await this.command('POST', `/element/${await this.element(css)}/value`, { text });
  }

  static KEYS = { enter: '\uE007', control: '\uE009' };

  // One chord on the keyboard: the keys go down in order and up in reverse.
  async press(...keys) {
    const down = keys.map((value) => ({ type: 'keyDown', value }));
    const up = keys.toReversed().map((value) => ({ type: 'keyUp', value }));
    await this.command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [...down, ...up] }] });
    await this.command('DELETE', '/actions');
  }

  // The page's text of the first element that matches, or null.
  async text(css) {
    return (await this.run('return document.querySelector(args[0])?.textContent ?? null;', css)).value;
  }

  // The window's outer size, as a window manager would set it.
  setWindowSize(width, height) {
    return this.command('POST', '/window/rect', { width, height });
  }

  // Calls a host command through the page's bridge; answers {ok, value|error}.
  invoke(command, args) {
    return this.run('return window.__velnaBridge.invoke(args[0], args[1]);', command, args ?? {});
  }

  async stop() {
    if (this.session) await this.send('DELETE', `/session/${this.session}`).catch(() => {});
    this.session = undefined;
    this.child.kill('SIGTERM');
    await new Promise((done) => (this.child.exitCode !== null ? done() : this.child.once('exit', done)));
    // The program ends with its session; if it has not, end it the way a
    // person's desktop would, through the process that owns its name.
    await waitFor(() => !instanceRunning(this.bus), { timeout: 5000, what: 'the program to end' }).catch(() => {
      const out = execFileSync('gdbus', [
        'call', '--address', this.bus, '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
        '--method', 'org.freedesktop.DBus.GetConnectionUnixProcessID', 'com.dunmarrow.velna.SingleInstance',
      ]).toString();
      const pid = Number(/\d+/.exec(out.replace(/^\(uint32 /, ''))?.[0]);
      if (pid > 0) process.kill(pid, 'SIGTERM');
    });
    if (this.watch) {
      const { record } = this.watch;
      await waitFor(() => existsSync(record), { what: 'the program\'s exit status' });
      checkExit(Number(readFileSync(record, 'utf8')), collectReports(this.watch));
    }
  }
}

// The program started directly, without WebDriver.
export function startProgram(args, env, binary = program) {
  const watch = exitWatch();
  const child = spawn(binary, args, {
    env: { ...process.env, ...watch.env, ...env },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  child.stderrText = '';
  child.stderr.on('data', (chunk) => (child.stderrText += chunk));
  child.exited = new Promise((done) => child.once('exit', (code, signal) => {
    child.sanitizerReports = collectReports(watch);
    done({ code, signal });
  }));
  return child;
}

// Ends the program as the desktop does; throws unless it ended with status 0
// and no sanitizer report.
export async function stopProgram(child) {
  if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
  const exited = await child.exited;
  const undefinedBehaviour = child.stderrText.split('\n').filter((line) => line.includes('runtime error:'));
  checkExit(exited.signal ?? exited.code, [...child.sanitizerReports, ...undefinedBehaviour]);
  return exited;
}

// Whether the program owns its single-instance name on the session bus.
export function instanceRunning(bus = process.env.DBUS_SESSION_BUS_ADDRESS) {
  const out = execFileSync('gdbus', [
    'call', '--address', bus, '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
    '--method', 'org.freedesktop.DBus.NameHasOwner', 'com.dunmarrow.velna.SingleInstance',
  ]).toString();
  return out.includes('true');
}

// Whether a mapped window titled exactly "Velna" is on the display.
export function windowVisible() {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Velna$']).toString().trim() !== '';
  } catch {
    return false;  // xdotool exits 1 when nothing matches
  }
}

// Runs `body` with a WebDriver session on the program once its interface has
// loaded, and ends the program afterwards.
export async function withDriver({ env, args = [], cwd }, body) {
  const driver = await Driver.start({ env, args, cwd });
  try {
    await waitFor(async () => (await driver.run('return document.readyState;')).value === 'complete', {
      what: 'the interface to load',
    });
    return await body(driver);
  } finally {
    await driver.stop();
    await waitFor(() => !instanceRunning(driver.bus), { what: 'the program to end' });
  }
}
