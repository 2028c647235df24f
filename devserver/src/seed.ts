// Demo accounts, created on the first start of an empty data folder so that a
// fresh checkout opens a working messenger.

import { hashPassword } from "./auth.js";
import type { Db } from "./db.js";
import { insertUser, userByEmail } from "./users.js";
import { directChatOf, insertChat } from "./chats.js";

export const DEMO_PASSWORD = "velna-demo-pass";

export const DEMO_ACCOUNTS = [
  { email: "demo-a@velna.test", displayName: "Demo A", handle: "demo-a" },
  { email: "demo-b@velna.test", displayName: "Demo B", handle: "demo-b" },
  // Asks for a second factor after the password; the code goes to the output.
  { email: "demo-mfa@velna.test", displayName: "Demo Two-Step", handle: "demo-mfa", mfaEnabled: true },
  // Two more people for groups, spaces and channels of three or four.
  { email: "demo-c@velna.test", displayName: "Demo C", handle: "demo-c" },
  { email: "demo-d@velna.test", displayName: "Demo D", handle: "demo-d" },
] as const;

/** Adds each demo account that does not exist yet; existing ones are left as they are. */
export async function seedDemoAccounts(db: Db): Promise<void> {
  // One hash serves every demo account: they share a published password, and each hash costs a test server's start time.
  let hashed: Promise<string> | undefined;
  for (const demo of DEMO_ACCOUNTS) {
    if (userByEmail(db, demo.email)) continue;
    const passwordHash = await (hashed ??= hashPassword(DEMO_PASSWORD));
    // Checked again after the hash: the await above yields, and the address is unique.
    if (userByEmail(db, demo.email)) continue;
    insertUser(db, {
      email: demo.email,
      passwordHash,
      displayName: demo.displayName,
      handle: demo.handle,
      mfaEnabled: "mfaEnabled" in demo && demo.mfaEnabled,
    });
  }
  seedDemoChat(db);
}

/** Demo A and Demo B share a direct chat, so a fresh start shows one. */
export function seedDemoChat(db: Db) {
  const a = userByEmail(db, DEMO_ACCOUNTS[0].email);
  const b = userByEmail(db, DEMO_ACCOUNTS[1].email);
  if (a && b && !directChatOf(db, a.id, b.id)) insertChat(db, { kind: "direct", title: null, memberIds: [a.id, b.id], lastSeq: 0 });
}
