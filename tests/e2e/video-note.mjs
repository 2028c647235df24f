// A video message as its descriptor reaches the conversation, for the window
// tests and the screenshots. It is too large to preview by itself, so its
// tile stays idle and nothing is downloaded.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

export function videoNoteContent(folder) {
  const poster = join(folder, 'note-poster.jpg');
  execFileSync('convert', ['-size', '160x160', 'radial-gradient:#8fd3c1-#2f6f5e', '-quality', '70', poster]);
  return {
    type: 'media',
    kind: 'video',
    media: {
      key: 'media/note-1',
      file_key: 'AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=',
      iv: 'AAAAAAAAAAAAAAAA',
      sha256: 'AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=',
      mime: 'video/mp4',
      size: 9_000_000,
      version: 2,
      chunk_size: 1_048_576,
      width: 480,
      height: 480,
      duration: 7.4,
      thumbnail: `data:image/jpeg;base64,${readFileSync(poster).toString('base64')}`,
      note: true,
    },
  };
}

// Sends it from the window's own account through the core, as the composer would.
export async function sendVideoNote(driver, chatId, folder) {
  const sent = await driver.invoke('core_call', { op: 'send', args: { chatId, content: videoNoteContent(folder), clientId: null, threadRoot: null, mentions: [] } });
  if (!sent.ok) throw new Error(`send: ${sent.error}`);
}
