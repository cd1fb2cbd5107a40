// The files of a message under its body: images as thumbnails, other files as chips. Either opens
// the attachment viewer on that file. On the user's own messages each file offers "Remove
// attachment" while hovered.
import { X } from 'lucide-react';
import { lazy, Suspense, useState } from 'react';
import type { Attachment } from '../../core/records';
import { attachmentUrl } from '../../core/urls';
import { AttachmentKindIcon } from './AttachmentKindIcon';
import { isImageAttachment } from './attachmentKind';

const AttachmentViewer = lazy(() => import('./AttachmentViewer'));

export interface MessageAttachmentsProps {
  attachments: readonly Attachment[];
  /** Given on the user's own messages (with the actions): removes one attachment. */
  onRemove?: (attachmentId: string) => void;
}

export function MessageAttachments({ attachments, onRemove }: MessageAttachmentsProps) {
  const [viewing, setViewing] = useState<number | null>(null);
  if (attachments.length === 0) return null;
  return (
    <div className="mt-1 flex flex-wrap items-start gap-2" data-attachments>
      {attachments.map((attachment, index) => (
        <div key={attachment.id} className="group/attachment relative" data-attachment={attachment.id}>
          {isImageAttachment(attachment) ? (
            <button
              type="button"
              title={attachment.filename}
              onClick={() => setViewing(index)}
              className="block overflow-hidden rounded-md border"
            >
              <img
                src={attachmentUrl(attachment.url)}
                alt={attachment.filename}
                loading="lazy"
                draggable={false}
                className="block max-h-64 max-w-96 object-cover"
              />
            </button>
          ) : (
            <button
              type="button"
              title={attachment.filename}
              onClick={() => setViewing(index)}
              className="inline-flex max-w-[20rem] items-center gap-2 rounded-md border bg-card px-2.5 py-1.5 text-sm hover:bg-accent"
            >
              <AttachmentKindIcon mimeType={attachment.mime_type} fileName={attachment.filename} />
              <span className="truncate">{attachment.filename}</span>
            </button>
          )}
          {onRemove ? (
            <button
              type="button"
              aria-label="Remove attachment"
              title="Remove attachment"
              onClick={() => onRemove(attachment.id)}
              className="absolute -right-1.5 -top-1.5 hidden h-5 w-5 items-center justify-center rounded-full border bg-background text-muted-foreground shadow-sm hover:text-foreground focus-visible:flex group-hover/attachment:flex"
            >
              <X className="h-3 w-3" />
            </button>
          ) : null}
        </div>
      ))}
      {viewing !== null ? (
        <Suspense fallback={null}>
          <AttachmentViewer attachments={attachments} index={viewing} onClose={() => setViewing(null)} />
        </Suspense>
      ) : null}
    </div>
  );
}
