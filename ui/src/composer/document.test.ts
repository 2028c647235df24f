import { describe, expect, it } from 'vitest';
import { coreParse } from '../testing/core_dialect';
import { bodyToContent, serialize } from './document';
import { normaliseHref } from './href';
import { schema } from './schema';
import type { Node as PMNode } from 'prosemirror-model';

const ana = { id: 'u-ana', name: 'Ana Bell' };
const s = schema;
const p = (...content: Array<string | PMNode>) =>
  s.nodes.paragraph.create(null, content.map((c) => (typeof c === 'string' ? s.text(c) : c)));
const doc = (...blocks: ReturnType<typeof p>[]) => s.nodes.doc.create(null, blocks);
const marked = (text: string, ...names: Array<'bold' | 'italic' | 'strike' | 'code'>) =>
  s.text(text, names.map((n) => s.marks[n].create()));

// Bodies are read as the core reads them; the fixture holds its answers.
describe('round trips: a body read into the editor and serialised again is unchanged', () => {
  it.each<[string, 'md' | undefined]>([
    ['hello there', undefined],
    ['two\nlines and @Ana Bell', undefined],
    ['see http://a.example/x?y=1 now', undefined],
    ['*bold* _italic_ ~strike~ and `code`', 'md'],
    ['*bold _both_ here*', 'md'],
    ['a [link](https://velna.example/docs) and https://bare.example/a_b', 'md'],
    ['[*shiny* words](mailto:ana@example.org)', 'md'],
    ['x ```a``b``` and ``` ``c ```', 'md'],
    ['`` `tick ``', 'md'],
    ['*x*\n1\\. not a list', 'md'],
    ['*x*\n\\- not a bullet\n\\> nor a quote\n  \\* nor this', 'md'],
    ['> quoted\n>\n> after a gap', 'md'],
    ['> one\n\n> two', 'md'],
    ['```js\nconst a = 1;\n```', 'md'],
    ['````\n```\ninner fence\n```\n````', 'md'],
    ['```\n```', 'md'],
    ['- one\n- two\n  - nested\n- three', 'md'],
    ['3. three\n4. four', 'md'],
    ['- a\n\n1. b', 'md'],
    ['- item\n  continued line', 'md'],
    ['text then\n- list\n\n  spaced paragraph', 'md'],
    ['*x* 2 * 3 and snake_case_name and \\*star', 'md'],
    ['*x* back\\slash \\\\http \\\\', 'md'],
    ['talk to @Ana Bell in #general', 'md'],
    ['*x* not a \\#channel here', 'md'],
    ['*para*\n\n\nwith blank lines', 'md'],
    ['*x* [x\\](y)', 'md'],
  ])('%j', (body, format) => {
    const value = serialize(bodyToContent(coreParse(body, format, [ana]), format));
    expect(value).toEqual({ body, ...(format ? { format } : {}), mentions: body.includes('@Ana Bell') ? [ana.id] : [] });
  });
});

describe('serialize', () => {
  it('writes plain text and a mention without a format', () => {
    const value = serialize(doc(p('hi ', s.nodes.mention.create({ id: 'u1', label: 'Ana' }), '  ')));
    expect(value).toEqual({ body: 'hi @Ana', mentions: ['u1'] });
  });

  it('keeps the spaces around a bold word outside the mark', () => {
    expect(serialize(doc(p('a', marked(' word ', 'bold'), 'b'))).body).toBe('a *word* b');
  });

  it('escapes a numbered-list marker at a line start, which then reads back as plain text', () => {
    const value = serialize(doc(p(marked('x', 'bold')), p('12. apples')));
    expect(value.body).toBe('*x*\n12\\. apples');
    expect(coreParse(value.body, 'md')[0]).toEqual({
      type: 'paragraph',
      content: [{ type: 'bold', children: [{ type: 'text', text: 'x' }] }, { type: 'text', text: '\n12. apples' }],
    });
  });

  it('fences inline code holding two backticks with three, padded', () => {
    expect(serialize(doc(p('x ', marked('``a', 'code')))).body).toBe('x ``` ``a ```');
  });

  // "- " at the end would lose its blank like all trailing white space and read back as text.
  it('leaves out empty list items at the very end', () => {
    const item = (...content: Array<string | PMNode>) => s.nodes.list_item.create(null, p(...content));
    const bullets = (...items: PMNode[]) => s.nodes.bullet_list.create(null, items);
    expect(serialize(s.nodes.doc.create(null, bullets(item('a'), item(' ')))).body).toBe('- a');
    expect(serialize(s.nodes.doc.create(null, [p(marked('x', 'bold')), bullets(item())])).body).toBe('*x*');
  });

  it('numbers a list from its start', () => {
    const item = (t: string) => s.nodes.list_item.create(null, p(t));
    const list = s.nodes.ordered_list.create({ start: 3 }, [item('c'), item('d')]);
    expect(serialize(s.nodes.doc.create(null, list)).body).toBe('3. c\n4. d');
  });

  it('drops blank paragraphs at both ends and gives the empty value for an empty document', () => {
    expect(serialize(doc(p(), p('  '), p('x'), p(' ')))).toEqual({ body: 'x', mentions: [] });
    expect(serialize(doc(p()))).toEqual({ body: '', mentions: [] });
  });

  it('leaves a link whose address does not normalise as its text', () => {
    const link = s.text('here', [s.marks.link.create({ href: 'javascript:alert(1)' })]);
    expect(serialize(doc(p('go ', link))).body).toBe('go here');
  });

  it('percent-encodes unbalanced parentheses of an address', () => {
    const link = s.text('wiki', [s.marks.link.create({ href: 'https://w.example/a)b' })]);
    expect(serialize(doc(p(link))).body).toBe('[wiki](https://w.example/a%29b)');
  });

  // Long hostile texts must be written in bounded work.
  it.each([
    ['unclosed emphasis', '*a '.repeat(10000)],
    ['brackets', '['.repeat(20000)],
    ['backticks', '*a `'.repeat(5000)],
    ['closing parentheses after a link', `http://x.example/${')'.repeat(50000)}`],
    ['mixed marks', '*_~a '.repeat(8000)],
    ['list markers', '  - a\n'.repeat(10000)],
  ])('writes %s', (_name, text) => {
    const value = serialize(doc(p(marked('x', 'bold')), p(text)));
    expect(value.body.length).toBeGreaterThan(text.length);
  }, 60_000);
});

describe('bodyToContent', () => {
  it('turns links of plain bodies back into their address text', () => {
    const content = bodyToContent(coreParse('go to https://a.example'), undefined);
    expect(content.textContent).toBe('go to https://a.example');
    expect(content.firstChild!.lastChild!.marks).toEqual([]);
  });

  it('gives one empty paragraph for an empty body', () => {
    expect(bodyToContent([], 'md').toJSON()).toEqual({ type: 'doc', content: [{ type: 'paragraph' }] });
  });
});

describe('normaliseHref', () => {
  it.each([
    ['  https://velna.example/a  ', 'https://velna.example/a'],
    ['http://x.example', 'http://x.example'],
    ['mailto:ana@example.org', 'mailto:ana@example.org'],
    ['ana@example.org', 'mailto:ana@example.org'],
    ['velna.example', 'https://velna.example'],
    ['docs.velna.example:8443/path?q=1#top', 'https://docs.velna.example:8443/path?q=1#top'],
    ['', null],
    ['   ', null],
    ['localhost', null],
    ['javascript:alert(1)', null],
    ['https://', null],
    ['a b.example', null],
    ['an/a@example.org', null],
    ['https://x.example/"quoted"', null],
  ])('%j gives %j', (text, href) => {
    expect(normaliseHref(text)).toBe(href);
  });
});
