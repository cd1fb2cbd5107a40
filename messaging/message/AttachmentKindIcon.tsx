// One glyph per attachment kind, used wherever a file is shown as a chip.
import {
  File,
  FileArchive,
  FileAudio,
  FileChartPie,
  FileCode,
  FileImage,
  FilePen,
  FileSpreadsheet,
  FileText,
  FileType,
  FileVideo,
  Sheet,
  type LucideIcon,
} from 'lucide-react';
import { attachmentKind, type AttachmentKind } from './attachmentKind';

export const ATTACHMENT_KIND_ICONS: Record<AttachmentKind, LucideIcon> = {
  image: FileImage,
  audio: FileAudio,
  video: FileVideo,
  pdf: FileType,
  archive: FileArchive,
  document: FilePen,
  spreadsheet: FileSpreadsheet,
  presentation: FileChartPie,
  table: Sheet,
  text: FileText,
  code: FileCode,
  file: File,
};

export function AttachmentKindIcon({
  mimeType,
  fileName,
  className = 'h-4 w-4 shrink-0 text-muted-foreground',
}: {
  mimeType: string | null | undefined;
  fileName: string;
  className?: string;
}) {
  const kind = attachmentKind(mimeType, fileName);
  const Icon = ATTACHMENT_KIND_ICONS[kind];
  return <Icon className={className} data-kind={kind} aria-hidden />;
}
