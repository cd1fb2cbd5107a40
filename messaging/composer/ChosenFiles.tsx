// The files chosen for the next message, under the text: images as 56 px thumbnails, other files as
// chips with their kind's icon, name and type label. Hovering shows the remove button.
import { X } from 'lucide-react';
import { attachmentLabel } from '../message/attachmentKind';
import { AttachmentKindIcon } from '../message/AttachmentKindIcon';

export interface ChosenFile {
  id: string;
  file: File;
  /** An object URL of the image, for the thumbnail; revoked when the file is dropped. */
  preview: string | null;
}

function RemoveButton({ name, onRemove }: { name: string; onRemove: () => void }) {
  return (
    <button
      type="button"
      aria-label={`Remove ${name}`}
      title={`Remove ${name}`}
      onClick={onRemove}
      className="absolute -right-1.5 -top-1.5 hidden h-5 w-5 items-center justify-center rounded-full border bg-background text-muted-foreground shadow-sm hover:text-foreground group-hover:flex group-focus-within:flex"
    >
      <X className="h-3 w-3" aria-hidden />
    </button>
  );
}

export function ChosenFiles({
  files,
  onRemove,
}: {
  files: readonly ChosenFile[];
  onRemove: (id: string) => void;
}) {
  if (files.length === 0) return null;
  return (
    <div className="flex flex-wrap items-start gap-2 px-3 pb-2" data-chosen-files>
      {files.map(({ id, file, preview }) => (
        <div key={id} className="group relative" data-chosen-file={file.name}>
          {preview ? (
            <img
              src={preview}
              alt={file.name}
              title={file.name}
              className="h-14 w-14 rounded-md border object-cover"
              draggable={false}
            />
          ) : (
            <div
              title={file.name}
              className="flex h-14 max-w-[15rem] items-center gap-2 rounded-md border bg-card px-2.5"
            >
              <AttachmentKindIcon
                mimeType={file.type}
                fileName={file.name}
                className="h-5 w-5 shrink-0 text-muted-foreground"
              />
              <div className="min-w-0">
                <div className="truncate text-sm">{file.name}</div>
                <div className="text-xs text-muted-foreground">{attachmentLabel(file.type, file.name)}</div>
              </div>
            </div>
          )}
          <RemoveButton name={file.name} onRemove={() => onRemove(id)} />
        </div>
      ))}
    </div>
  );
}
