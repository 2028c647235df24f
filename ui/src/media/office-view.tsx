// Word and PowerPoint files drawn from their models: every node is made here
// from text and structure, pictures are blob: addresses of the file's own
// picture parts, and links are shown as their text only.
import { useEffect, useMemo, useState, type ReactNode } from 'react';
import type { Block, Run } from './docx-model';
import type { Picture } from './office-zip';
import type { SlideItem, TextRun } from './pptx-model';
import { readOffice, type OfficeModel } from './read-office';
import { NotShownNote, OpeningNote } from './parts';
import { DOCUMENT_LIMIT } from './rules';
import { useOpenedBytes } from './use-opened-bytes';

/** Object addresses for the pictures, revoked when the view goes away. */
function usePictureAddresses(pictures: ReadonlyMap<string, Picture> | undefined): ReadonlyMap<string, string> {
  const [addresses, setAddresses] = useState<ReadonlyMap<string, string>>(new Map());
  useEffect(() => {
    if (!pictures?.size) return;
    const made = new Map<string, string>();
    for (const [path, picture] of pictures) made.set(path, URL.createObjectURL(new Blob([picture.bytes as Uint8Array<ArrayBuffer>], { type: picture.type })));
    setAddresses(made);
    return () => {
      for (const address of made.values()) URL.revokeObjectURL(address);
      setAddresses(new Map());
    };
  }, [pictures]);
  return addresses;
}

function styled({ text, bold, italic }: TextRun, key: number): ReactNode {
  let node: ReactNode = text;
  if (italic) node = <em>{node}</em>;
  if (bold) node = <strong>{node}</strong>;
  return <span key={key}>{node}</span>;
}

function PictureOf({ path, addresses }: { path: string; addresses: ReadonlyMap<string, string> }) {
  const address = addresses.get(path);
  return address ? <img className="doc-picture" src={address} alt="Picture" /> : null;
}

function Runs({ runs, addresses }: { runs: Run[]; addresses: ReadonlyMap<string, string> }) {
  return <>{runs.map((run, i) => ('picture' in run ? <PictureOf key={i} path={run.picture} addresses={addresses} /> : styled(run, i)))}</>;
}

function Blocks({ blocks, addresses }: { blocks: Block[]; addresses: ReadonlyMap<string, string> }) {
  return (
    <>
      {blocks.map((block, i) => {
        if (block.type === 'table') {
          return (
            <table key={i} className="doc-table">
              <tbody>
                {block.rows.map((row, r) => (
                  <tr key={r}>
                    {row.map((cell, c) => (
                      <td key={c}>
                        <Blocks blocks={cell} addresses={addresses} />
                      </td>
                    ))}
                  </tr>
                ))}
              </tbody>
            </table>
          );
        }
        const runs = <Runs runs={block.runs} addresses={addresses} />;
        if (block.heading) {
          return (
            <p key={i} className={`doc-heading doc-h${block.heading}`} role="heading" aria-level={block.heading}>
              {runs}
            </p>
          );
        }
        if (block.list) {
          return (
            <p key={i} className="doc-item" style={{ paddingInlineStart: `${1.5 * (block.list.level + 1)}em` }}>
              <span className="doc-marker" aria-hidden="true">
                {block.list.marker}
              </span>
              {runs}
            </p>
          );
        }
        return (
          <p key={i} className="doc-paragraph">
            {runs}
          </p>
        );
      })}
    </>
  );
}

function Slide({ items, n, count, addresses }: { items: SlideItem[]; n: number; count: number; addresses: ReadonlyMap<string, string> }) {
  const label = `Slide ${n} of ${count}`;
  return (
    <section className="doc-slide" aria-label={label}>
      <p className="doc-slide-number">{label}</p>
      {items.map((item, i) =>
        item.type === 'picture' ? (
          <PictureOf key={i} path={item.picture} addresses={addresses} />
        ) : (
          <div key={i} className="doc-box">
            {item.paragraphs.map((p, j) => (
              <p key={j} className="doc-paragraph" style={{ paddingInlineStart: `${1.5 * p.level}em` }}>
                {p.runs.map(styled)}
              </p>
            ))}
          </div>
        ),
      )}
    </section>
  );
}

/** A Word document or presentation, drawn from its model. */
export function OfficeDocument({ model }: { model: OfficeModel }) {
  const addresses = usePictureAddresses(model.pictures);
  return (
    <article className={`doc doc-${model.kind}`} tabIndex={0} aria-label="Document">
      {model.kind === 'docx' ? (
        <Blocks blocks={model.blocks} addresses={addresses} />
      ) : (
        model.slides.map((items, i) => <Slide key={i} items={items} n={i + 1} count={model.slides.length} addresses={addresses} />)
      )}
    </article>
  );
}

function readSafely(bytes: Uint8Array): OfficeModel | null {
  try {
    return readOffice(bytes);
  } catch {
    return null;
  }
}

/** A received Word or PowerPoint file at an address the core opened. */
export default function OfficeView({ url }: { url: string }) {
  const read = useOpenedBytes(url, DOCUMENT_LIMIT);
  const model = useMemo(() => (read.state === 'read' ? readSafely(read.bytes) : null), [read]);
  if (read.state === 'reading') return <OpeningNote />;
  if (!model) return <NotShownNote />;
  return <OfficeDocument model={model} />;
}
