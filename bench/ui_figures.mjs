// The interface's figures with a large account, through the real program and
// the local service: start to chat list (1,000 chats), click to the newest
// messages drawn, frame times while scrolling 10,000 loaded messages, and the
// memory of the web process and of the whole program; beside them the same
// account through velna-cli (the core's share) and a static page scrolled the
// same way (the web engine's share). Run by bench/ui_figures, which gives it a
// private session; details in bench/README.md.
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { join, resolve } from 'node:path';

import { Driver, makeHome, root, waitFor } from '../tests/e2e/driver.mjs';
import { startService } from '../tests/e2e/service.mjs';
import { seedAccount } from './ui_figures_seed.mjs';

const build = resolve(root, process.env.VELNA_BUILD ?? 'build-release-automation');
const program = join(build, 'velna');
const cli = join(build, 'velna-cli');
const runs = Number(process.env.UI_FIGURES_RUNS ?? 5);
const scrollFrames = Number(process.env.UI_FIGURES_SCROLL_FRAMES ?? 1200);
// UI_FIGURES_CLI=0 leaves out the command-line reference (for comparing two
// builds of the program, whose core is the same).
const withCli = process.env.UI_FIGURES_CLI !== '0';
const frameMs = 1000 / 60;
// Messages in a page of the core's history (the first one included).
const PAGE = 50;

const log = (...parts) => console.error(...parts);
const result = (line) => process.stdout.write(`${line}\n`);

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  const mid = sorted.length % 2 ? sorted[(sorted.length - 1) / 2] : (sorted[sorted.length / 2 - 1] + sorted[sorted.length / 2]) / 2;
  return { median: mid, p95: at(0.95), p99: at(0.99), min: sorted[0], max: sorted[sorted.length - 1], n: sorted.length };
}
const median = (values) => stats(values).median;
const fixed = (value, places = 1) => (Number.isFinite(value) ? value.toFixed(places) : 'nan');
const ratio = (a, b) => (a > 0 && b > 0 ? (a / b).toFixed(2) : 'n/a');

// ---- processes and memory ----------------------------------------------

function processTree(rootPid) {
  const parent = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      // Fields after the parenthesised name: state, ppid.
      const after = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parent.set(Number(name), Number(after[1]));
    } catch {
      // The process ended while the list was read.
    }
  }
  const tree = [rootPid];
  for (let grew = true; grew; ) {
    grew = false;
    for (const [pid, ppid] of parent) {
      if (!tree.includes(pid) && tree.includes(ppid)) {
        tree.push(pid);
        grew = true;
      }
    }
  }
  return tree;
}

// PSS, RSS and the anonymous part of PSS of one process, in KiB.
function processMemory(pid) {
  const memory = { pss: 0, rss: 0, anon: 0, name: 'gone' };
  try {
    memory.name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
    for (const line of readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').split('\n')) {
      const [key, value] = line.split(/:\s+/);
      const kib = parseInt(value, 10);
      if (key === 'Pss') memory.pss = kib;
      else if (key === 'Rss') memory.rss = kib;
      else if (key === 'Pss_Anon' || key === 'Pss_Shmem') memory.anon += kib;
    }
  } catch {
    // Gone meanwhile: counts as nothing.
  }
  return memory;
}

// The whole program's memory and the web process's own, in MiB.
function programMemory(pid) {
  const parts = processTree(pid).map(processMemory);
  const mib = (kib) => kib / 1024;
  const sum = (key) => mib(parts.reduce((total, part) => total + part[key], 0));
  const web = parts.find((part) => part.name.startsWith('WebKitWebProces')) ?? { pss: 0, rss: 0, anon: 0 };
  return {
    pss: sum('pss'), rss: sum('rss'), anon: sum('anon'),
    webPss: mib(web.pss), webRss: mib(web.rss), webAnon: mib(web.anon),
  };
}

// ---- page-side measurements ----------------------------------------------
// Times are the page's performance.now() (ms since its navigation started);
// performance.timeOrigin turns them into wall-clock ms.

// Waits, frame by frame, until a chat row is in the page, then for the frame
// that draws it. `late` says the rows were already there at the first look.
const CHAT_LIST_DRAWN = `
  const frame = () => new Promise((done) => requestAnimationFrame(done));
  const late = document.querySelector('.chat-row') !== null;
  while (!document.querySelector('.chat-row')) await frame();
  const drawn = await frame();
  const navigation = performance.getEntriesByType('navigation')[0];
  return {
    late,
    drawnWallMs: performance.timeOrigin + drawn,
    originWallMs: performance.timeOrigin,
    loadedMs: navigation ? navigation.domContentLoadedEventEnd : NaN,
    rows: document.querySelectorAll('.chat-row').length,
  };`;

// Arms a listener for the next click; __figures.opened settles with the time
// from that click to the frame that shows the chat's newest messages at the
// bottom of its list.
const ARM_OPEN = `
  const frame = () => new Promise((done) => requestAnimationFrame(done));
  window.__figures = { opened: new Promise((done) => {
    document.addEventListener('click', async (event) => {
      const clicked = event.timeStamp;
      for (;;) {
        const list = document.querySelector('.message-list');
        const atBottom = list && list.querySelector('[data-message-id]') &&
          list.scrollHeight - list.scrollTop - list.clientHeight < 2;
        if (atBottom) break;
        await frame();
      }
      const drawn = await frame();
      const bubbles = [...document.querySelectorAll('.message-list [data-message-id]')];
      const readable = bubbles.filter((b) => b.textContent.includes(args[0])).length;
      done({ ms: drawn - clicked, bubbles: bubbles.length, readable });
    }, { capture: true, once: true });
  }) };
  return true;`;

// Asks the core for the open chat's next older page (the operation the list
// calls at its top) and waits for the list to grow; answers the time taken,
// or null when nothing older came within 10 s of the core's answer (the
// history is complete: a start with a stored copy needs fewer pages).
const LOAD_PAGE = `
  const [chatId] = args;
  const frame = () => new Promise((done) => requestAnimationFrame(done));
  const list = document.querySelector('.message-list');
  const started = performance.now();
  const height = list.scrollHeight;
  await window.__velnaBridge.invoke('core_call', { op: 'loadOlder', args: { chatId } });
  const answered = performance.now();
  while (list.scrollHeight === height) {
    if (performance.now() - answered > 10000) return null;
    await frame();
  }
  return performance.now() - started;`;

// Scrolls to the top, where the encryption notice shows once nothing older
// is left.
const AT_BEGINNING = `
  const frame = () => new Promise((done) => requestAnimationFrame(done));
  const list = document.querySelector('.message-list');
  list.scrollTop = 0;
  for (let i = 0; i < 600 && !list.querySelector('.list-notice'); i++) await frame();
  return list.querySelector('.list-notice') !== null;`;

// Scrolls an element from its top to its bottom in a fixed number of frames
// and answers the time between consecutive frames.
const SCROLL_SWEEP = `
  const [selector, frames] = args;
  const frame = () => new Promise((done) => requestAnimationFrame(done));
  const list = document.querySelector(selector);
  list.scrollTop = 0;
  await frame();
  await frame();
  const step = (list.scrollHeight - list.clientHeight) / frames;
  const times = [];
  let last = await frame();
  for (let i = 1; i <= frames; i++) {
    list.scrollTop = step * i;
    const now = await frame();
    times.push(now - last);
    last = now;
  }
  return { times, distance: list.scrollTop };`;

// The reference: a plain list of as many rows as the chat has, each a
// paragraph of the same height as a message row, over the whole window, then
// removed again by the caller.
const STATIC_LIST = `
  const [count] = args;
  const box = document.createElement('div');
  box.id = 'figures-static';
  box.style.cssText = 'position:fixed;inset:0;overflow-y:auto;background:#fff;z-index:100000';
  const rows = [];
  for (let i = 0; i < count; i++) rows.push('<p style="margin:0;padding:12px 16px;height:40px">Message ' + (i + 1) + ' of the long history, a line of ordinary text</p>');
  box.innerHTML = rows.join('');
  document.body.append(box);
  return box.children.length;`;

// ---- one start of the program ----------------------------------------------

// Launches the program through WebDriver with a shell in front that notes
// its own pid (kept by exec) and the wall-clock time in ns before the exec.
async function startProgram(profile, service, stamp) {
  const note = 'echo "$$ $(date +%s%N)" > "$0"; exec "$@"';
  const driver = await Driver.start({
    env: { ...profile.env, VELNA_DEV_SERVER: service.origin },
    browser: { binary: '/bin/sh', args: ['-c', note, stamp, program, '--automation'] },
  });
  // Loading a long history through the interface takes longer than
  // WebDriver's default 30 s for a script.
  await driver.command('POST', '/timeouts', { script: 30 * 60 * 1000 });
  return driver;
}

function readStamp(stamp) {
  const [pid, ns] = readFileSync(stamp, 'utf8').trim().split(' ');
  return { pid: Number(pid), startWallMs: Number(BigInt(ns) / 1000n) / 1000 };
}

async function pageValue(driver, body, ...args) {
  const answer = await driver.run(body, ...args);
  if (!answer.ok) throw new Error(answer.error);
  return answer.value;
}

// The long chat has the newest message, so its row is among the first.
async function openLongChat(driver, account) {
  const row = `//button[contains(@class, 'chat-row')][.//span[@class='chat-row-title'][text()='${account.longTitle}']]`;
  const found = await waitFor(async () => {
    const answer = await driver.run('return document.evaluate(args[0], document, null, 9, null).singleNodeValue !== null;', row);
    return answer.value && driver.command('POST', '/element', { using: 'xpath', value: row });
  }, { timeout: 60000, what: 'the long chat in the list' });
  await driver.command('POST', `/element/${Object.values(found)[0]}/click`, {});
  const route = await pageValue(driver, 'return location.hash;');
  if (!decodeURIComponent(route).includes(account.longChatId)) throw new Error(`the row opened ${route}`);
}

// One whole run: start, chat list, open, load everything, scroll, memory.
async function measureRun(profile, service, account, stampFile) {
  const driver = await startProgram(profile, service, stampFile);
  try {
    const listed = await pageValue(driver, CHAT_LIST_DRAWN);
    const { pid, startWallMs } = readStamp(stampFile);
    const figures = {
      late: listed.late,
      startToListMs: listed.drawnWallMs - startWallMs,
      startToPageMs: listed.originWallMs - startWallMs,
      pageToListMs: listed.drawnWallMs - listed.originWallMs,
      listRows: listed.rows,
    };
    // Let the start settle before memory and the click.
    await waitFor(async () => (await driver.run('return document.readyState;')).value === 'complete', {
      what: 'the interface to load',
    });
    figures.memoryList = programMemory(pid);

    await pageValue(driver, ARM_OPEN, account.seededText);
    await openLongChat(driver, account);
    const opened = await pageValue(driver, 'return window.__figures.opened;');
    figures.clickToDrawnMs = opened.ms;
    figures.bubblesDrawn = opened.bubbles;
    figures.bubblesReadable = opened.readable;

    // Every older page in turn, each its own script: a whole history can take
    // longer than one WebDriver request may.
    figures.pageMs = [];
    for (let page = 1; page < Math.ceil(account.longCount / PAGE); page++) {
      const ms = await pageValue(driver, LOAD_PAGE, account.longChatId);
      if (ms === null) break;
      figures.pageMs.push(ms);
      if (page % 10 === 0) log(`    ${page} older pages, the last ${fixed(figures.pageMs.at(-1))} ms`);
    }
    if (!(await pageValue(driver, AT_BEGINNING))) throw new Error('the history has more older pages');
    figures.loadAllMs = figures.pageMs.reduce((a, b) => a + b, 0);
    figures.pagesLoaded = figures.pageMs.length;
    figures.memoryLoaded = programMemory(pid);

    figures.scroll = (await pageValue(driver, SCROLL_SWEEP, '.message-list', scrollFrames)).times;
    await pageValue(driver, STATIC_LIST, account.longCount);
    figures.staticScroll = (await pageValue(driver, SCROLL_SWEEP, '#figures-static', scrollFrames)).times;
    return figures;
  } finally {
    await driver.stop();
  }
}

// ---- the command-line client -----------------------------------------------

// Runs velna-cli once; answers wall time (ms) and peak RSS (MiB).
function timeCli(dataDir, args) {
  return new Promise((done, fail) => {
    const started = process.hrtime.bigint();
    const child = spawn('/usr/bin/time', ['-f', '%M', cli, '--data', dataDir, ...args], {
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    let stderr = '';
    child.stderr.on('data', (chunk) => (stderr += chunk));
    child.once('exit', (code) => {
      const ms = Number(process.hrtime.bigint() - started) / 1e6;
      if (code !== 0) return fail(new Error(`velna-cli ${args[0]} failed (${code}): ${stderr.trim()}`));
      done({ ms, peakMib: Number(/(\d+)\s*$/.exec(stderr)[1]) / 1024 });
    });
  });
}

// ---- the figures ---------------------------------------------------------

function frameFigures(times) {
  const s = stats(times);
  // A frame that took more than one and a half display intervals missed one.
  const dropped = times.filter((t) => t > 1.5 * frameMs).length / times.length;
  return { ...s, dropped };
}

function report(all, cliRuns) {
  const pick = (key) => all.map((run) => run[key]);
  const memory = (phase, key) => median(all.map((run) => run[phase][key]));
  const list = median(pick('startToListMs'));
  const cliChats = median(cliRuns.map((run) => run.chats.ms));
  const cliOpen = median(cliRuns.map((run) => run.open.ms));
  const click = median(pick('clickToDrawnMs'));
  result(`# ui_figures: ${all.length} runs, medians; times ms, memory MiB; release program ${build}`);
  result(`ui_figures start-to-list velna median_ms=${fixed(list)} min=${fixed(Math.min(...pick('startToListMs')))} ` +
    `max=${fixed(Math.max(...pick('startToListMs')))} start_to_page_ms=${fixed(median(pick('startToPageMs')))} ` +
    `page_to_list_ms=${fixed(median(pick('pageToListMs')))} rows_in_dom=${median(pick('listRows'))} ` +
    `late_runs=${all.filter((run) => run.late).length}`);
  result(`ui_figures start-to-list ref-cli-chats median_ms=${fixed(cliChats)} peak_rss_mib=${fixed(median(cliRuns.map((r) => r.chats.peakMib)))}`);
  result(`ui_figures start-to-list ratio velna/cli=${ratio(list, cliChats)}`);
  result(`ui_figures click-to-drawn velna median_ms=${fixed(click)} min=${fixed(Math.min(...pick('clickToDrawnMs')))} ` +
    `max=${fixed(Math.max(...pick('clickToDrawnMs')))} bubbles_in_dom=${median(pick('bubblesDrawn'))} ` +
    `decrypted_in_dom=${median(pick('bubblesReadable'))}`);
  result(`ui_figures click-to-drawn ref-cli-open median_ms=${fixed(cliOpen)} peak_rss_mib=${fixed(median(cliRuns.map((r) => r.open.peakMib)))}`);
  result(`ui_figures click-to-drawn ratio velna/cli=${ratio(click, cliOpen)}`);
  const pages = all.map((run) => run.pageMs);
  result(`ui_figures load-history velna median_ms=${fixed(median(pick('loadAllMs')))} pages=${median(pick('pagesLoaded'))} ` +
    `first_page_ms=${fixed(median(pages.map((p) => p[0])))} last_page_ms=${fixed(median(pages.map((p) => p[p.length - 1])))}`);
  const velnaFrames = frameFigures(all.flatMap((run) => run.scroll));
  const staticFrames = frameFigures(all.flatMap((run) => run.staticScroll));
  for (const [name, f] of [['velna', velnaFrames], ['ref-static', staticFrames]]) {
    result(`ui_figures scroll-frames ${name} median_ms=${fixed(f.median)} p95_ms=${fixed(f.p95)} p99_ms=${fixed(f.p99)} ` +
      `max_ms=${fixed(f.max)} dropped_share=${fixed(f.dropped, 3)} frames=${f.n}`);
  }
  result(`ui_figures scroll-frames ratio median=${ratio(velnaFrames.median, staticFrames.median)} ` +
    `p95=${ratio(velnaFrames.p95, staticFrames.p95)} p99=${ratio(velnaFrames.p99, staticFrames.p99)}`);
  for (const phase of ['memoryList', 'memoryLoaded']) {
    const name = phase === 'memoryList' ? 'chat-list' : 'history-loaded';
    result(`ui_figures memory ${name} web_pss_mib=${fixed(memory(phase, 'webPss'))} web_rss_mib=${fixed(memory(phase, 'webRss'))} ` +
      `web_anon_mib=${fixed(memory(phase, 'webAnon'))} program_pss_mib=${fixed(memory(phase, 'pss'))} ` +
      `program_rss_mib=${fixed(memory(phase, 'rss'))} program_anon_mib=${fixed(memory(phase, 'anon'))}`);
  }
  result(`ui_figures memory ratio history-loaded/chat-list web_anon=${ratio(memory('memoryLoaded', 'webAnon'), memory('memoryList', 'webAnon'))} ` +
    `program_anon=${ratio(memory('memoryLoaded', 'anon'), memory('memoryList', 'anon'))}`);
}

async function main() {
  for (const file of [program, cli]) {
    try {
      execFileSync('test', ['-x', file]);
    } catch {
      log(`ui_figures: ${file} is missing; run 'scripts/build release-automation' first`);
      process.exit(2);
    }
  }
  const service = await startService(['--test-hooks']);
  const profile = makeHome();
  try {
    log('ui_figures: seeding the account');
    const account = await seedAccount({ service, profile, program, cli, startProgram });
    log(`ui_figures: ${account.chatCount} chats, one with ${account.longCount} messages`);

    const all = [];
    const cliRuns = [];
    for (let i = 1; i <= runs; i++) {
      const run = await measureRun(profile, service, account, join(profile.home, 'launch-stamp'));
      all.push(run);
      log(`  velna run ${i}: start->list ${fixed(run.startToListMs)} ms${run.late ? ' (late)' : ''}, ` +
        `click->drawn ${fixed(run.clickToDrawnMs)} ms, history ${fixed(run.loadAllMs)} ms/${run.pagesLoaded} pages, ` +
        `scroll median ${fixed(median(run.scroll))} ms, web pss ${fixed(run.memoryLoaded.webPss)} MiB`);
      if (!withCli) continue;
      const chats = await timeCli(account.cliData, ['chats']);
      const open = await timeCli(account.cliData, ['open', account.longChatId, '--limit', '50']);
      cliRuns.push({ chats, open });
      log(`  cli run ${i}: chats ${fixed(chats.ms)} ms, open ${fixed(open.ms)} ms`);
    }
    report(all, cliRuns);
  } finally {
    await service.stop();
    profile.remove();
  }
}

await main();
