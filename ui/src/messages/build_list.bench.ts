import { bench, describe } from 'vitest';
import { buildMessageList } from './build_list';
import { longHistory, sampleGroup } from './fixtures';

// The reference is a plain deep copy of the same history: one linear pass over
// the data, measured in the same run, so the figure is a ratio, not a time.
const messages = longHistory(10_000);
const now = new Date(2025, 2, 1);

describe('message list of 10,000 messages', () => {
  bench('buildMessageList', () => {
    buildMessageList({
      chat: sampleGroup,
      messages,
      me: 'me',
      hasOlder: false,
      typing: ['ana'],
      stars: ['m10'],
      highlightedId: null,
      offersThreads: true,
      inThread: false,
      canOpenQuote: true,
      now,
    });
  });

  bench('reference: deep copy', () => {
    structuredClone(messages);
  });
});
