// What kind of file an attachment is, from its media type and name: chooses its icon and label.

export type AttachmentKind =
  | 'image'
  | 'audio'
  | 'video'
  | 'pdf'
  | 'archive'
  | 'document'
  | 'spreadsheet'
  | 'presentation'
  | 'table'
  | 'text'
  | 'code'
  | 'file';

/** The part of the name after its last ".", in lower case; none when the name has no ".". */
export function fileExtension(name: string): string | null {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? null : name.slice(dot + 1).toLowerCase();
}

const BY_EXTENSION: [AttachmentKind, readonly string[]][] = [
  ['pdf', ['pdf']],
  ['archive', ['zip', 'rar', '7z', 'gz', 'tar']],
  ['document', ['doc', 'docx', 'rtf']],
  ['spreadsheet', ['xls', 'xlsx']],
  ['presentation', ['ppt', 'pptx']],
  ['table', ['csv']],
  ['text', ['txt', 'md']],
  ['code', ['json', 'xml', 'html', 'css', 'js', 'ts', 'tsx', 'jsx', 'py', 'rs', 'go', 'java', 'sh']],
];

/** The first matching rule wins: the media type first, then the extension. */
export function attachmentKind(mimeType: string | null | undefined, fileName: string): AttachmentKind {
  const type = (mimeType ?? '').toLowerCase();
  const extension = fileExtension(fileName);
  if (type.startsWith('image/')) return 'image';
  if (type.startsWith('audio/')) return 'audio';
  if (type.startsWith('video/')) return 'video';
  if (type === 'application/pdf') return 'pdf';
  if (/zip|compressed|tar|gzip/.test(type)) return 'archive';
  if (type.includes('word')) return 'document';
  if (type.includes('sheet') || type.includes('excel')) return 'spreadsheet';
  if (type.includes('presentation') || type.includes('powerpoint')) return 'presentation';
  if (type === 'text/csv') return 'table';
  if (type.startsWith('text/') && extension === null) return 'text';
  for (const [kind, extensions] of BY_EXTENSION) if (extension && extensions.includes(extension)) return kind;
  return 'file';
}

/** The label of a file: its extension in upper case, else the media subtype in upper case, else "FILE". */
export function attachmentLabel(mimeType: string | null | undefined, fileName: string): string {
  const extension = fileExtension(fileName);
  if (extension) return extension.toUpperCase();
  const type = mimeType ?? '';
  const slash = type.indexOf('/');
  const subtype = slash < 0 ? '' : type.slice(slash + 1);
  return subtype ? subtype.toUpperCase() : 'FILE';
}

/** An attachment drawn as a picture: its media type begins with "image/". */
export function isImageAttachment(attachment: { mime_type?: string | null }): boolean {
  return (attachment.mime_type ?? '').startsWith('image/');
}
