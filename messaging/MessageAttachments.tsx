// The files of a message under its body: images as thumbnails, other files as chips. Both open the
// file from the service in a new window (the in-app viewer comes with the message actions).
import { attachmentUrl } from '../core/urls';
import type { Attachment } from '../core/records';
import { AttachmentKindIcon } from './AttachmentKindIcon';

export function isImageAttachment(attachment: Pick<Attachment, 'mime_type'>): boolean {
  return (attachment.mime_type ?? '').startsWith('image/');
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
            <AttachmentKindIcon mimeType={attachment.mime_type} fileName={attachment.filename} />
            <span className="truncate">{attachment.filename}</span>
          </a>
        );
      })}
    </div>
  );
}
