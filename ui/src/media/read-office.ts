// A Word or PowerPoint file, told apart by what the zip holds rather than by
// the type or name the sender gave it.
import { readDocx, type DocxModel } from './docx-model';
import { openOfficeZip } from './office-zip';
import { readPptx, type PptxModel } from './pptx-model';

export type OfficeModel = ({ kind: 'docx' } & DocxModel) | ({ kind: 'pptx' } & PptxModel);

/** The document in `bytes`, or null when they hold neither a Word document nor a presentation. */
export function readOffice(bytes: Uint8Array): OfficeModel | null {
  const zip = openOfficeZip(bytes);
  if (!zip) return null;
  const docx = readDocx(zip);
  if (docx) return { kind: 'docx', ...docx };
  const pptx = readPptx(zip);
  return pptx ? { kind: 'pptx', ...pptx } : null;
}
