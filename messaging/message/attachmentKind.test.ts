import { describe, expect, it } from 'vitest';
import { attachmentKind, attachmentLabel } from './attachmentKind';

describe('attachmentKind', () => {
  it.each([
    ['image/PNG', 'shot', 'image'],
    ['audio/mpeg', 'a.pdf', 'audio'],
    ['video/mp4', 'clip.mov', 'video'],
    ['application/pdf', 'x', 'pdf'],
    ['application/octet-stream', 'report.PDF', 'pdf'],
    ['application/x-7z-compressed', 'a.bin', 'archive'],
    ['application/gzip', 'a', 'archive'],
    ['application/vnd.openxmlformats-officedocument.wordprocessingml.document', 'a', 'document'],
    ['application/vnd.ms-excel', 'a', 'spreadsheet'],
    ['application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', 'a', 'spreadsheet'],
    ['application/vnd.ms-powerpoint', 'a', 'presentation'],
    ['text/csv', 'data.csv', 'table'],
    ['text/plain', 'notes', 'text'],
    // A text type with an extension is decided by the extension.
    ['text/plain', 'main.py', 'code'],
    ['text/x-unknown', 'a.weird', 'file'],
    ['', 'backup.tar', 'archive'],
    [null, 'letter.rtf', 'document'],
    ['', 'deck.pptx', 'presentation'],
    ['', 'sums.xlsx', 'spreadsheet'],
    ['', 'rows.csv', 'table'],
    ['', 'README.md', 'text'],
    ['', 'app.tsx', 'code'],
    ['', 'no-extension', 'file'],
    ['', 'archive.', 'file'],
  ])('%s %s → %s', (type, name, kind) => {
    expect(attachmentKind(type, name)).toBe(kind);
  });

  it.each([
    ['application/pdf', 'report.PDF', 'PDF'],
    ['image/png', 'screenshot', 'PNG'],
    ['', 'screenshot', 'FILE'],
    [undefined, 'x.tar.gz', 'GZ'],
  ])('labels %s %s as %s', (type, name, label) => {
    expect(attachmentLabel(type, name)).toBe(label);
  });
});
