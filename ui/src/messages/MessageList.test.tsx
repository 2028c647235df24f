// @vitest-environment jsdom
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { expect, it, vi } from 'vitest';
import { longHistory, sampleGroup } from './fixtures';
import { MessageList } from './MessageList';

// Album tiles open their pictures through the core.
vi.mock('../core', () => import('../testing/fake-core'));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
// jsdom has no layout: give every element a window-sized box.
Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => 600 });
Object.defineProperty(HTMLElement.prototype, 'clientWidth', { configurable: true, get: () => 800 });
Object.defineProperty(HTMLElement.prototype, 'offsetHeight', { configurable: true, get: () => 40 });
Element.prototype.getBoundingClientRect = () => new DOMRect(0, 0, 800, 40);

it('mounts only a window of a long history', async () => {
  const container = document.body.appendChild(document.createElement('div'));
  const root = createRoot(container);
  const noop = () => undefined;
  await act(async () => {
    root.render(
      <MessageList
        input={{
          chat: sampleGroup,
          messages: longHistory(10_000),
          me: 'me',
          hasOlder: true,
          typing: [],
          stars: [],
          highlightedId: null,
          offersThreads: false,
          inThread: false,
          canOpenQuote: true,
          now: new Date(2025, 2, 1),
        }}
        onLoadOlder={noop}
        onOpenThread={noop}
        onOpenQuote={noop}
        onOpenLink={noop}
        onReact={noop}
        onRetry={noop}
      />,
    );
  });
  const mounted = container.querySelectorAll('[data-index]').length;
  expect(mounted).toBeGreaterThan(0);
  expect(mounted).toBeLessThan(100);
  act(() => root.unmount());
});
