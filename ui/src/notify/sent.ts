// Notices own messages that leave "sending" for good: each plays the "sent" sound.
import type { DisplayMessage } from '../core';

const keyOf = (message: DisplayMessage) => message.clientId ?? message.id;

export interface SentWatch {
  /** The rows of a chat as shown now; answers how many own messages were just sent. */
  update(rows: DisplayMessage[], me: string): number;
}

export function createSentWatch(): SentWatch {
  // Own messages seen "sending", by client id (the row's id changes once the service has it).
  const sending = new Set<string>();
  return {
    update(rows, me) {
      let sent = 0;
      for (const row of rows) {
        if (row.senderId !== me || row.kind !== 'message' || row.content?.type === 'call') continue;
        const key = keyOf(row);
        if (row.status === 'sending') sending.add(key);
        else if (sending.delete(key) && row.status !== 'failed') sent++;
      }
      return sent;
    },
  };
}
