// PDF files drawn with the PDF library: pages are drawn to canvases only as
// they come near the visible area, at the viewer's width. The library runs
// without eval, its worker comes from the program's own files, and it is
// given the bytes, so it fetches nothing. Only the pages' pictures are drawn:
// no text layer, no form fields, no links.
import { GlobalWorkerOptions, getDocument, type PDFDocumentProxy, type RenderTask } from 'pdfjs-dist';
import workerAddress from 'pdfjs-dist/build/pdf.worker.min.mjs?url';
import { useEffect, useRef, useState } from 'react';
import { NotShownNote, OpeningNote } from './parts';
import { DOCUMENT_LIMIT } from './rules';
import { useOpenedBytes } from './use-opened-bytes';
import { useNearView, useWidth } from './use-playable';

GlobalWorkerOptions.workerSrc = workerAddress;

// A canvas past this many pixels costs more memory than a page is worth.
const MAX_CANVAS_PIXELS = 16_777_216;
const MAX_PIXEL_RATIO = 3;
// Until a page is measured it takes the first page's shape.
const A4_RATIO = 297 / 210;

function PdfPage({ pdf, n, width, ratio }: { pdf: PDFDocumentProxy; n: number; width: number; ratio: number }) {
  const box = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  // A page far from view lets go of its drawing, so a long document holds only the pages near view.
  const near = useNearView(box, false);
  const [shape, setShape] = useState(ratio);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    if (!near || width <= 0) {
      // A canvas of no size holds no pixels.
      if (canvas.current) canvas.current.width = canvas.current.height = 0;
      return;
    }
    let task: RenderTask | null = null;
    let live = true;
    void pdf
      .getPage(n)
      .then((page) => {
        const target = canvas.current;
        if (!live || !target) return;
        const natural = page.getViewport({ scale: 1 });
        setShape(natural.height / natural.width);
        const density = Math.min(window.devicePixelRatio || 1, MAX_PIXEL_RATIO);
        let scale = (width / natural.width) * density;
        const pixels = natural.width * natural.height * scale * scale;
        if (pixels > MAX_CANVAS_PIXELS) scale *= Math.sqrt(MAX_CANVAS_PIXELS / pixels);
        const viewport = page.getViewport({ scale });
        target.width = Math.max(1, Math.floor(viewport.width));
        target.height = Math.max(1, Math.floor(viewport.height));
        task = page.render({ canvas: target, viewport });
        return task.promise;
      })
      .catch((failure: unknown) => {
        if (live && (failure as { name?: string } | null)?.name !== 'RenderingCancelledException') setFailed(true);
      });
    return () => {
      live = false;
      task?.cancel();
    };
  }, [pdf, n, near, width]);
  const label = `Page ${n} of ${pdf.numPages}`;
  return (
    <div ref={box} className="pdf-page" role="group" aria-label={label}>
      <p className="pdf-page-number">{label}</p>
      <div className="pdf-sheet" style={{ width, height: Math.round(width * shape) }}>
        {failed ? <NotShownNote /> : <canvas ref={canvas} className="pdf-canvas" />}
      </div>
    </div>
  );
}

/** A received PDF at an address the core opened. */
export default function PdfView({ url }: { url: string }) {
  const read = useOpenedBytes(url, DOCUMENT_LIMIT);
  const [pdf, setPdf] = useState<{ doc: PDFDocumentProxy; ratio: number } | null>(null);
  const [failed, setFailed] = useState(false);
  const column = useRef<HTMLDivElement>(null);
  const width = useWidth(column);
  const bytes = read.state === 'read' ? read.bytes : null;
  useEffect(() => {
    if (!bytes) return;
    setPdf(null);
    setFailed(false);
    // The library keeps the buffer it is given; it gets a copy so a second open still has the bytes.
    const loading = getDocument({ data: bytes.slice(), isEvalSupported: false, enableXfa: false, stopAtErrors: false });
    let live = true;
    loading.promise
      .then(async (doc) => {
        const first = (await doc.getPage(1)).getViewport({ scale: 1 });
        if (live) setPdf({ doc, ratio: first.height / first.width || A4_RATIO });
      })
      .catch(() => live && setFailed(true));
    return () => {
      live = false;
      void loading.destroy();
    };
  }, [bytes]);
  if (read.state === 'too-large' || read.state === 'failed' || failed) return <NotShownNote />;
  return (
    <div ref={column} className="pdf" tabIndex={0} aria-label="PDF">
      {!pdf && <OpeningNote />}
      {pdf && Array.from({ length: pdf.doc.numPages }, (_, i) => <PdfPage key={i} pdf={pdf.doc} n={i + 1} width={width} ratio={pdf.ratio} />)}
    </div>
  );
}
