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

// Answers { chatCount, longChatId, longCount, cliData, seededText }; seededText
// begins every seeded message, to tell decrypted rows from undecryptable ones.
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
  // One message in each chat, then the rest of the long history in the first.
  const chats = seed(tool, senderData, receiverData, CHATS, CHATS);
  const [longChatId] = seed(tool, senderData, receiverData, 1, LONG - 1);
  if (chats.length !== CHATS || !chats.includes(longChatId)) throw new Error('the seeding tool made other chats');
  return { chatCount: chats.length, longChatId, longCount: LONG, cliData: receiverData, seededText: 'Seeded message' };
}
