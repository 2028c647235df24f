import { renderToStaticMarkup } from 'react-dom/server';
import { expect, it } from 'vitest';
import type { Block } from '../core/surface.gen';
import { RichText } from './RichText';

const text = (t: string) => ({ type: 'text' as const, text: t });

// The blocks in the shapes the core's parser hands over.
it.each<[string, Block[], string]>([
  [
    'inline marks, links, mentions and channels',
    [
      {
        type: 'paragraph',
        content: [
          { type: 'bold', children: [text('b')] },
          { type: 'italic', children: [{ type: 'strike', children: [text('i')] }] },
          { type: 'code', text: '<c>' },
          { type: 'link', href: 'https://a.example', auto: false, children: [text('l')] },
          { type: 'mention', id: 'u1', name: 'Ana' },
          { type: 'channel', name: 'dev' },
          text('x\ny'),
        ],
      },
    ],
    '<p><strong>b</strong><em><s>i</s></em><code>&lt;c&gt;</code><a href="https://a.example" rel="noopener noreferrer">l</a><span class="mention">@Ana</span><span class="channel">#dev</span>x<br/>y</p>',
  ],
  [
    'quotes and code blocks with and without a language',
    [
      { type: 'quote', content: [text('q')] },
      { type: 'code_block', language: 'js', text: 'a' },
      { type: 'code_block', text: 'b' },
    ],
    '<blockquote>q</blockquote><pre data-language="js"><code>a</code></pre><pre><code>b</code></pre>',
  ],
  [
    'lists from their start, nested',
    [{ type: 'list', ordered: true, start: 3, items: [{ content: [text('c')], lists: [{ type: 'list', ordered: false, start: 1, items: [{ content: [text('n')], lists: [] }] }] }] }],
    '<ol start="3"><li>c<ul><li>n</li></ul></li></ol>',
  ],
])('renders %s', (_name, blocks, html) => {
  expect(renderToStaticMarkup(<RichText blocks={blocks} onOpenLink={() => undefined} />)).toBe(`<div class="rich-text">${html}</div>`);
});
