// @vitest-environment jsdom
import { cleanup, render, screen } from '@testing-library/react';
import { strToU8, zipSync } from 'fflate';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Block, Paragraph } from './docx-model';
import { documentFixture as fixture } from './fixtures';
import { openOfficeZip, resolvePart } from './office-zip';
import { OfficeDocument } from './office-view';
import { readOffice } from './read-office';


/** The text of a paragraph, pictures as "[picture]". */
const textOf = (p: Paragraph) => p.runs.map((run) => ('picture' in run ? '[picture]' : run.text)).join('');

const W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"';
const wordFile = (body: string, extra: Record<string, string> = {}) =>
  zipSync(
    Object.fromEntries(
      Object.entries({ 'word/document.xml': `<w:document ${W}><w:body>${body}</w:body></w:document>`, ...extra }).map(([path, text]) => [path, strToU8(text)]),
    ),
  );

beforeEach(() => {
  let made = 0;
  vi.stubGlobal('URL', Object.assign(URL, { createObjectURL: vi.fn(() => `blob:velna-app://localhost/${++made}`), revokeObjectURL: vi.fn() }));
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe('Word files', () => {
  it('keep headings, formatting, lists, tables and pictures, and leave deleted text and link targets out', () => {
    const model = readOffice(fixture('plan.docx'));
    expect(model?.kind).toBe('docx');
    if (model?.kind !== 'docx') return;
    const [title, intro, goals, ...rest] = model.blocks as Paragraph[];
    expect([title.heading, textOf(title)]).toEqual([1, 'Quarterly plan']);
    // The style's id is not its name: the name says heading 2.
    expect([goals.heading, textOf(goals)]).toEqual([2, 'Goals']);
    expect(intro.runs).toEqual([
      { text: 'The plan is ', bold: false, italic: false },
      { text: 'bold', bold: true, italic: false },
      { text: ' and ', bold: false, italic: false },
      { text: 'careful', bold: false, italic: true },
      { text: ', see the notes', bold: false, italic: false },
      { text: '.', bold: false, italic: false },
    ]);
    expect(rest.slice(0, 5).map((p) => [p.list?.level, p.list?.marker, textOf(p)])).toEqual([
      [0, '•', 'Ship the viewer'],
      [1, '•', 'Text and PDF first'],
      [0, '•', 'Test it'],
      [0, '1.', 'Write the fixtures'],
      [0, '2.', 'Run the window test'],
    ]);
    const table = rest[5] as Block;
    expect(table.type === 'table' && table.rows.map((row) => row.map((cell) => cell.map((b) => textOf(b as Paragraph)).join()))).toEqual([
      ['Owner', 'Due'],
      ['Ana', 'March'],
    ]);
    expect(rest.slice(6).map((p) => textOf(p as Paragraph))).toEqual(['[picture]', 'The end']);
    expect([...model.pictures.keys()]).toEqual(['word/media/logo.png']);
    expect(model.pictures.get('word/media/logo.png')?.type).toBe('image/png');
  });

  it('are drawn as text nodes and blob: pictures, with no links', () => {
    const model = readOffice(fixture('plan.docx'))!;
    const view = render(<OfficeDocument model={model} />);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Quarterly plan');
    expect(view.container.querySelector('strong')?.textContent).toBe('bold');
    expect(view.container.querySelector('em')?.textContent).toBe('careful');
    expect(view.container.querySelectorAll('td')).toHaveLength(4);
    expect(view.container.querySelector('a')).toBeNull();
    expect(screen.getByRole('img', { name: 'Picture' }).getAttribute('src')).toMatch(/^blob:/);
    view.unmount();
    expect(URL.revokeObjectURL).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['bytes that are no zip', strToU8('<w:document/>')],
    ['a zip without a document', zipSync({ 'word/other.xml': strToU8('<x/>') })],
    ['a document that is not well-formed', wordFile('<w:p><w:r>')],
    ['a document declaring entities', zipSync({ 'word/document.xml': strToU8(`<!DOCTYPE d [<!ENTITY a "aaaa">]><w:document ${W}><w:body><w:p><w:r><w:t>&a;</w:t></w:r></w:p></w:body></w:document>`) })],
  ])('refuse %s', (_, bytes) => {
    expect(readOffice(bytes)).toBeNull();
  });

  it.each([
    ['a picture outside the file', '<Relationship Id="p" Target="https://example.invalid/x.png" TargetMode="External"/>', { 'word/media/x.png': 'png' }],
    ['a picture of a type the page does not draw', '<Relationship Id="p" Target="media/x.svg"/>', { 'word/media/x.svg': '<svg onload="alert(1)"/>' }],
    ['a picture part that is missing', '<Relationship Id="p" Target="media/gone.png"/>', {}],
  ])('leave out %s', (_, relationship, parts) => {
    const model = readOffice(
      wordFile('<w:p><w:r><w:t>x</w:t><w:drawing><a:blip xmlns:a="urn:a" r:embed="p"/></w:drawing></w:r></w:p>', {
        'word/_rels/document.xml.rels': `<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">${relationship}</Relationships>`,
        ...parts,
      }),
    );
    expect(model?.kind === 'docx' && [model.blocks.map((b) => textOf(b as Paragraph)), model.pictures.size]).toEqual([['x'], 0]);
  });

  it('stop walking tables nested beyond a sane depth', () => {
    const nested = '<w:tbl><w:tr><w:tc>'.repeat(500) + '<w:p><w:r><w:t>deep</w:t></w:r></w:p>' + '</w:tc></w:tr></w:tbl>'.repeat(500);
    const model = readOffice(wordFile(nested));
    expect(model?.kind).toBe('docx');
    expect(JSON.stringify(model?.kind === 'docx' && model.blocks)).not.toContain('deep');
  });
});

describe('PowerPoint files', () => {
  it('list the slides in the presentation order with their boxes top to bottom, then left to right', () => {
    const model = readOffice(fixture('roadmap.pptx'));
    expect(model?.kind).toBe('pptx');
    if (model?.kind !== 'pptx') return;
    const shown = model.slides.map((items) =>
      items.map((item) => (item.type === 'picture' ? `[${item.picture}]` : item.paragraphs.map((p) => p.runs.map((r) => r.text).join('')).join(' / '))),
    );
    expect(shown).toEqual([
      ['Roadmap for spring', 'Left column', 'Right column / second line', 'Closing notes'],
      ['Results', '[ppt/media/chart.png]'],
    ]);
    expect(model.slides[0][0].type === 'text' && model.slides[0][0].paragraphs[0].runs[0]).toEqual({ text: 'Roadmap', bold: true, italic: false });
  });

  it('are drawn slide by slide', () => {
    render(<OfficeDocument model={readOffice(fixture('roadmap.pptx'))!} />);
    expect(screen.getAllByRole('region').map((slide) => slide.getAttribute('aria-label'))).toEqual(['Slide 1 of 2', 'Slide 2 of 2']);
    expect(screen.getByRole('region', { name: 'Slide 2 of 2' }).querySelector('img')?.getAttribute('src')).toMatch(/^blob:/);
  });
});

describe('office zips', () => {
  it.each([
    ['word/', 'media/a.png', 'word/media/a.png'],
    ['ppt/slides/', '../media/a.png', 'ppt/media/a.png'],
    ['ppt/slides/', '/ppt/slides/slide1.xml', 'ppt/slides/slide1.xml'],
    ['ppt/slides/', '../../../../x.xml', 'x.xml'],
    ['', './a//b/./c.xml', 'a/b/c.xml'],
  ])('resolve a target in %j: %j is %j', (folder, target, path) => {
    expect(resolvePart(folder, target)).toBe(path);
  });

  it('never inflate an entry past the size it declares', () => {
    const text = `<w:document ${W}><w:body><w:p><w:r><w:t>${'a'.repeat(1 << 20)}</w:t></w:r></w:p></w:body></w:document>`;
    const bytes = zipSync({ 'word/document.xml': strToU8(text) });
    // The local header and the central directory both say 100 bytes.
    const view = new DataView(bytes.buffer);
    view.setUint32(22, 100, true);
    for (let at = bytes.length - 22; at >= 0; at--) {
      if (view.getUint32(at, true) !== 0x02014b50) continue;
      view.setUint32(at + 24, 100, true);
      break;
    }
    // Cut at 100 bytes the XML is not well-formed: refused, not read whole.
    expect(readOffice(bytes)).toBeNull();
  });

  it('skip entries past the size bound without inflating them', () => {
    const zip = openOfficeZip(zipSync({ 'word/document.xml': new Uint8Array(65 * 1024 * 1024) }));
    expect(zip?.xml('word/document.xml')).toBeNull();
  });
});
