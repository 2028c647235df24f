// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import PdfView from './pdf-view';

const pdfjs = vi.hoisted(() => ({
  getDocument: vi.fn(),
  rendered: [] as { page: number; width: number }[],
}));
vi.mock('pdfjs-dist', () => ({ GlobalWorkerOptions: {}, getDocument: pdfjs.getDocument }));

function fakeDocument(pages: number) {
  const page = (n: number) => ({
    getViewport: ({ scale }: { scale: number }) => ({ width: 200 * scale, height: 300 * scale }),
    render: ({ viewport }: { viewport: { width: number } }) => {
      pdfjs.rendered.push({ page: n, width: viewport.width });
      return { promise: Promise.resolve(), cancel: () => undefined };
    },
  });
  return { numPages: pages, getPage: async (n: number) => page(n) };
}

/** Elements come into view only when the test says so. */
const watched = new Map<Element, (entries: { isIntersecting: boolean }[]) => void>();
class FakeIntersectionObserver {
  constructor(private readonly seen: (entries: { isIntersecting: boolean }[]) => void) {}
  observe(element: Element) {
    watched.set(element, this.seen);
  }
  disconnect() {}
}
const seen = (label: string, isIntersecting: boolean) => act(async () => watched.get(screen.getByRole('group', { name: label }))!([{ isIntersecting }]));
const bringIntoView = (label: string) => seen(label, true);
const leaveView = (label: string) => seen(label, false);

beforeEach(() => {
  vi.stubGlobal('IntersectionObserver', FakeIntersectionObserver);
  vi.stubGlobal('fetch', async () => new Response(new Uint8Array([37, 80, 68, 70])));
  vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(600);
  pdfjs.rendered.length = 0;
  watched.clear();
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  pdfjs.getDocument.mockReset();
});

const settle = async () => {
  for (let i = 0; i < 4; i++) await act(async () => undefined);
};

describe('the PDF view', () => {
  it('gives the library the bytes with eval off and draws each page at the column width when it comes into view', async () => {
    const destroy = vi.fn(async () => undefined);
    pdfjs.getDocument.mockReturnValue({ promise: Promise.resolve(fakeDocument(3)), destroy });
    const view = render(<PdfView url="velna-media://localhost/doc" />);
    await settle();
    const options = pdfjs.getDocument.mock.calls[0][0];
    expect([Array.from(options.data), options.isEvalSupported, options.url]).toEqual([[37, 80, 68, 70], false, undefined]);
    expect(screen.getAllByRole('group').map((page) => page.getAttribute('aria-label'))).toEqual(['Page 1 of 3', 'Page 2 of 3', 'Page 3 of 3']);
    expect(pdfjs.rendered).toEqual([]);

    await bringIntoView('Page 2 of 3');
    await settle();
    expect(pdfjs.rendered).toEqual([{ page: 2, width: 600 * (window.devicePixelRatio || 1) }]);
    const second = screen.getByRole('group', { name: 'Page 2 of 3' }).querySelector('canvas')!;
    expect(second.width).toBe(600 * (window.devicePixelRatio || 1));
    // A page far from view lets go of its pixels, and is drawn again when it comes back.
    await leaveView('Page 2 of 3');
    expect([second.width, second.height]).toEqual([0, 0]);
    await bringIntoView('Page 2 of 3');
    await settle();
    expect(pdfjs.rendered.map((r) => r.page)).toEqual([2, 2]);
    view.unmount();
    expect(destroy).toHaveBeenCalled();
  });

  it('says a PDF it cannot read can be saved', async () => {
    pdfjs.getDocument.mockImplementation(() => ({ promise: Promise.reject(new Error('Invalid PDF structure.')), destroy: async () => undefined }));
    render(<PdfView url="velna-media://localhost/doc" />);
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('This file could not be shown. Save it to open it in another app.');
  });
});
