// A finished recording on its way: into the upload spool, prepared by the
// core as a voice message (name, duration, waveform), then sent to the chat.
import type { SpoolStore } from '../bridge';
import { coreCall } from '../core';
import { failureText } from './labels';
import { NOT_KEPT } from './tray-store';
import type { Recording } from './voice-recorder';

export interface VoiceTarget {
  chatId: string;
  threadRoot: string | null;
}

/** Resolves once the core has taken the message; rejects with the text to show. */
export async function sendVoice(spool: SpoolStore, target: VoiceTarget, recording: Recording): Promise<void> {
  const key = crypto.randomUUID();
  if (!(await spool.put(key, recording.blob))) throw NOT_KEPT;
  let prepared;
  try {
    prepared = await coreCall('prepareAttachment', { spoolId: key, name: 'Voice message', mime: recording.type, asFile: false, smaller: false, voice: true });
  } catch (failure) {
    // The core never took the file: it is the page's to remove.
    void spool.delete(key).catch(() => undefined);
    throw failureText(failure);
  }
  try {
    await coreCall('sendAttachments', { chatId: target.chatId, threadRoot: target.threadRoot, replyTo: null, items: [{ id: prepared.id, caption: null }] });
  } catch (failure) {
    void coreCall('discardAttachment', { id: prepared.id }).catch(() => undefined);
    throw failureText(failure);
  }
}
