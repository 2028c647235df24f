import { describe, expect, it } from 'vitest';
import { viewerKind } from './viewer-kind';

const DOCX = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document';
const PPTX = 'application/vnd.openxmlformats-officedocument.presentationml.presentation';

describe('viewerKind', () => {
  it.each([
    ['image/jpeg', 'a.jpg', 'photo'],
    ['IMAGE/PNG ', 'a.png', 'photo'],
    ['image/gif', '', 'photo'],
    ['image/webp', '', 'photo'],
    ['image/avif', '', 'photo'],
    ['image/heic', 'a.heic', null],
    ['image/svg+xml', 'a.svg', null],
    ['video/mp4', '', 'video'],
    ['video/webm', '', 'video'],
    ['video/quicktime', 'a.mov', 'video'],
    ['video/x-matroska', 'a.mkv', null],
    ['audio/ogg; codecs=opus', '', 'audio'],
    ['audio/mpeg', 'a.mp3', 'audio'],
    ['audio/', '', null],
    ['audio/<x>', '', null],
    ['text/plain', 'notes.txt', 'text'],
    ['text/plain; charset=utf-8', '', 'text'],
    ['text/csv', '', 'text'],
    ['text/markdown', '', 'text'],
    ['text/html', 'page.html', null],
    ['application/pdf', 'x.bin', 'pdf'],
    [DOCX, 'x', 'document'],
    [PPTX, 'x', 'document'],
    ['application/msword', 'old.doc', null],
    // No type from the sender: the name decides, for documents and text only.
    ['', 'Report.PDF', 'pdf'],
    ['application/octet-stream', 'plan.docx', 'document'],
    ['application/octet-stream', 'deck.pptx', 'document'],
    ['application/octet-stream', 'notes.txt', 'text'],
    ['', 'table.csv', 'text'],
    ['', 'README.md', 'text'],
    ['', 'photo.jpg', null],
    ['', 'page.html', null],
    ['', 'archive.pdf.zip', null],
    ['', 'pdf', null],
    ['', '.pdf', 'pdf'],
    ['', undefined, null],
    // A type that is not empty is never overruled by the name.
    ['application/zip', 'plan.docx', null],
    ['text/html', 'x.pdf', null],
    ['', 'toString', null],
    ['', 'x.constructor', null],
    ['constructor', '', null],
  ] as const)('%j named %j opens as %j', (mime, name, kind) => {
    expect(viewerKind(mime, name)).toBe(kind);
  });
});
