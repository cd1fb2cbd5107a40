// The files of a message under its body: images as thumbnails, other files as chips. Both open the
// file from the service in a new window (the in-app viewer comes with the message actions).
import { FileArchive, FileAudio, FileText, FileVideo, File as FileIcon } from 'lucide-react';
import { attachmentUrl } from '../core/urls';
import type { Attachment } from '../core/records';

export function isImageAttachment(attachment: Pick<Attachment, 'mime_type'>): boolean {
  return (attachment.mime_type ?? '').startsWith('image/');
}

function AttachmentIcon({ mimeType }: { mimeType: string }) {
  const className = 'h-4 w-4 shrink-0 text-muted-foreground';
  if (mimeType.startsWith('video/')) return <FileVideo className={className} aria-hidden />;
  if (mimeType.startsWith('audio/')) return <FileAudio className={className} aria-hidden />;
  if (mimeType.startsWith('text/') || mimeType === 'application/pdf')
    return <FileText className={className} aria-hidden />;
  if (/zip|tar|gzip|compressed|archive/.test(mimeType))
    return <FileArchive className={className} aria-hidden />;
  return <FileIcon className={className} aria-hidden />;
}

export function MessageAttachments({ attachments }: { attachments: readonly Attachment[] }) {
  if (attachments.length === 0) return null;
  return (
    <div className="mt-1 flex flex-wrap items-start gap-2" data-attachments>
      {attachments.map((attachment) => {
        const href = attachmentUrl(attachment.url);
        return isImageAttachment(attachment) ? (
          <a
            key={attachment.id}
            href={href}
            target="_blank"
            rel="noopener noreferrer"
            title={attachment.filename}
            className="block overflow-hidden rounded-md border"
          >
            <img
              src={href}
              alt={attachment.filename}
              loading="lazy"
              draggable={false}
              className="block max-h-64 max-w-96 object-cover"
            />
          </a>
        ) : (
          <a
            key={attachment.id}
            href={href}
            target="_blank"
            rel="noopener noreferrer"
            download={attachment.filename}
            title={attachment.filename}
            className="inline-flex max-w-[20rem] items-center gap-2 rounded-md border bg-card px-2.5 py-1.5 text-sm hover:bg-accent"
          >
            <AttachmentIcon mimeType={attachment.mime_type ?? ''} />
            <span className="truncate">{attachment.filename}</span>
          </a>
        );
      })}
    </div>
  );
}
