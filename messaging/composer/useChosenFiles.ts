// The files chosen for the next message: from the chooser or dropped on the composer, each checked
// against the size limit, with an image preview that lives exactly as long as its file is chosen.
import { useEffect, useRef, useState, type ChangeEvent, type DragEvent, type RefObject } from 'react';
import { toast } from '../../kit/toast';
import { useLatest } from '../../kit/useLatest';
import type { ChosenFile } from './ChosenFiles';
import { localFileId, oversizeMessage } from './composerRules';

function releasePreviews(files: readonly ChosenFile[]): void {
  for (const { preview } of files) if (preview) URL.revokeObjectURL(preview);
}

function chosenFile(file: File): ChosenFile {
  const preview = file.type.startsWith('image/') ? URL.createObjectURL(file) : null;
  return { id: localFileId(file), file, preview };
}

/** Accepts the files of one choice that fit the size limit; each other one gets its error toast. */
function acceptFiles(list: FileList | null | undefined): ChosenFile[] {
  const accepted: ChosenFile[] = [];
  for (const file of Array.from(list ?? [])) {
    const refusal = oversizeMessage(file);
    if (refusal) toast.error(refusal);
    else accepted.push(chosenFile(file));
  }
  return accepted;
}

export interface ChosenFiles {
  files: ChosenFile[];
  /** The hidden file input the attach button opens. */
  fileInput: RefObject<HTMLInputElement | null>;
  /** The input's change handler. */
  onChoose: (event: ChangeEvent<HTMLInputElement>) => void;
  /** Files are being dragged over the drop zone. */
  dropping: boolean;
  dropZone: {
    onDragOver: (event: DragEvent) => void;
    onDragLeave: (event: DragEvent) => void;
    onDrop: (event: DragEvent) => void;
  };
  remove: (id: string) => void;
  /** The files chosen now, read at once (not as of the last render). */
  current: () => readonly ChosenFile[];
  /** Lets every chosen file go, previews released. */
  clear: () => void;
  /** Chooses these files again (a message the outbox could not store comes back). */
  restore: (files: readonly File[]) => void;
}

/** `onDropped` runs after a drop added files (the composer focuses its editor). */
export function useChosenFiles(onDropped: () => void): ChosenFiles {
  const fileInput = useRef<HTMLInputElement>(null);
  const [files, setFiles] = useState<ChosenFile[]>([]);
  const [dropping, setDropping] = useState(false);

  // Previews live as long as their files; whatever is still chosen is released with the composer.
  const chosen = useLatest(files);
  useEffect(() => () => releasePreviews(chosen.current), [chosen]);

  const onChoose = (event: ChangeEvent<HTMLInputElement>) => {
    const accepted = acceptFiles(event.target.files);
    // Reset the chooser so that the same file can be chosen again.
    event.target.value = '';
    if (accepted.length > 0) setFiles((previous) => [...previous, ...accepted]);
  };

  // Files dragged from the desktop onto the composer are chosen like files from the chooser. Without
  // this the browser would open a dropped file in place of the app.
  const carriesFiles = (event: DragEvent) => event.dataTransfer.types.includes('Files');
  const onDragOver = (event: DragEvent) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
    setDropping(true);
  };
  const onDragLeave = (event: DragEvent) => {
    if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setDropping(false);
  };
  const onDrop = (event: DragEvent) => {
    setDropping(false);
    if (!carriesFiles(event)) return;
    event.preventDefault();
    const accepted = acceptFiles(event.dataTransfer.files);
    if (accepted.length > 0) {
      setFiles((previous) => [...previous, ...accepted]);
      onDropped();
    }
  };

  const remove = (id: string) =>
    setFiles((previous) => {
      releasePreviews(previous.filter((file) => file.id === id));
      return previous.filter((file) => file.id !== id);
    });

  const clear = () =>
    setFiles((previous) => {
      releasePreviews(previous);
      return [];
    });

  return {
    files,
    fileInput,
    onChoose,
    dropping,
    dropZone: { onDragOver, onDragLeave, onDrop },
    remove,
    current: () => chosen.current,
    clear,
    restore: (restored) => setFiles(restored.map(chosenFile)),
  };
}
