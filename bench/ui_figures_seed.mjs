// The account bench/ui_figures measures: Demo A with 1,000 chats with Demo B,
// each holding one real Megolm-encrypted message from B, the first of them
// 10,000. Demo A is signed in in the program's profile and in a velna-cli
// folder before the messages are made, so both devices get the room keys.
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';

import { waitFor } from '../tests/e2e/driver.mjs';

const PASSWORD = 'velna-demo-pass';
const RECEIVER = 'demo-a@velna.test';
const SENDER = 'demo-b@velna.test';
const CHATS = Number(process.env.UI_FIGURES_CHATS ?? 1000);
const LONG = Number(process.env.UI_FIGURES_MESSAGES ?? 10000);
// The long chat's own title, so the figures can click exactly that row.
const LONG_TITLE = 'Long history';

function cliSignIn(cli, origin, data, email) {
  execFileSync(cli, ['sign-in', '--data', data, '--server', origin, '--email', email, '--password', PASSWORD], {
    stdio: ['ignore', 'ignore', 'inherit'],
  });
}

function seed(tool, from, to, chats, messages) {
  return execFileSync(tool, ['--from', from, '--to', to, '--chats', String(chats), '--messages', String(messages)], {
    stdio: ['ignore', 'pipe', 'inherit'],
    maxBuffer: 64 << 20,
  }).toString().trim().split('\n');
}

// Renames a chat as the sender (who made it). The service notes the rename in
// the chat as one system message.
async function rename(origin, chatId, title) {
  const post = { method: 'POST', headers: { 'Content-Type': 'application/json' } };
  const login = await fetch(`${origin}/auth/password/login`, { ...post, body: JSON.stringify({ email: SENDER, password: PASSWORD }) });
  const { token } = await login.json();
  const answer = await fetch(`${origin}/api/chats/${encodeURIComponent(chatId)}`, {
    method: 'PATCH',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
    body: JSON.stringify({ title }),
  });
  if (!answer.ok) throw new Error(`renaming the long chat failed: ${answer.status}`);
}

// Signs the program's profile in as Demo A and waits until its chat list is
// there (the device is registered by then). `startProgram` launches it.
async function signInProgram({ service, profile, startProgram }) {
  const driver = await startProgram(profile, service, join(profile.home, 'launch-stamp'));
  try {
    await waitFor(async () => (await driver.run('return !!window.__velnaBridge;')).value, {
      timeout: 60000,
      what: 'the bridge',
    });
    const signedIn = await driver.invoke('core_call', {
      op: 'signInWithPassword',
      args: { email: RECEIVER, password: PASSWORD },
    });
    if (!signedIn.ok) throw new Error(`sign-in failed: ${signedIn.error}`);
    await waitFor(async () => (await driver.run('return !!document.querySelector(".chat-list");')).value, {
      timeout: 60000,
      what: 'the chat list after sign-in',
    });
    return driver;
  } catch (error) {
    await driver.stop();
    throw error;
  }
}

// Answers { chatCount, longChatId, longTitle, longCount, cliData, seededText }:
// longCount counts the chat's rows (its messages and the rename note);
// seededText begins every seeded message, to tell decrypted rows from
// undecryptable ones.
export async function seedAccount({ service, profile, program, cli, startProgram }) {
  const tool = join(dirname(program), 'velna-seed');
  const receiverData = join(profile.home, 'cli-a');
  const senderData = join(profile.home, 'cli-b');
  mkdirSync(receiverData, { recursive: true });
  mkdirSync(senderData, { recursive: true });

  // The program stays up while the command-line devices sign in, so all three
  // are registered before anything is encrypted.
  const driver = await signInProgram({ service, profile, startProgram });
  try {
    cliSignIn(cli, service.origin, receiverData, RECEIVER);
    cliSignIn(cli, service.origin, senderData, SENDER);
  } finally {
    await driver.stop();
  }
  // One message in each chat, then the rest of the long history in the first
  // (the tool adds to the chats it made, known by their title, so the rename
  // comes last).
  const chats = seed(tool, senderData, receiverData, CHATS, CHATS);
  const [longChatId] = seed(tool, senderData, receiverData, 1, LONG - 1);
  if (chats.length !== CHATS || !chats.includes(longChatId)) throw new Error('the seeding tool made other chats');
  await rename(service.origin, longChatId, LONG_TITLE);
  return {
    chatCount: chats.length, longChatId, longTitle: LONG_TITLE, longCount: LONG + 1, cliData: receiverData,
    seededText: 'Seeded message',
  };
}
