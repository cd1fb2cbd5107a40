// The open slate, shown instead of the timeline and the composer: its header (title and renaming,
// sync badge, options, close) and the code editor on the slate's shared text. Loaded on first use
// together with the editor.
import { MoreHorizontal, Pencil, Trash2, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import type { Awareness } from 'y-protocols/awareness';
import type * as Y from 'yjs';
import { chatApi } from '../core/chatApi';
import { slateHeaderTitle } from '../core/displayNames';
import { ConfirmDialog } from '../kit/components/ConfirmDialog';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
} from '../kit/components/DropdownMenu';
import { Tooltip } from '../kit/components/Tooltip';
import { toast } from '../kit/toast';
import { dropSlateCopy } from '../state/slateCopies';
import { createSlateEditor } from './slateEditor';
import {
  CHANGE_TOO_LARGE_TEXT,
  MAX_TITLE_LENGTH,
  OFFLINE_KEPT_TEXT,
  renamedTitle,
  SLATE_PROBLEM_TEXT,
} from './slateRules';
import type { SlateSocketFactory, SlateStatus } from './syncProvider';
import { useSlateSync } from './useSlateSync';

export interface SlatePaneProps {
  orgId: string;
  channelId: string;
  sessionId: string;
  onClose: () => void;
  /** How sockets are made (tests); the platform's WebSocket by default. */
  createSocket?: SlateSocketFactory;
}

const iconButton =
  'inline-flex h-8 w-8 items-center justify-center rounded text-muted-foreground transition-colors hover:bg-accent hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring';

function SyncBadge({ status, kept }: { status: SlateStatus; kept: boolean }) {
  if (status === 'synced') return null;
  return (
    <span
      role="status"
      className="shrink-0 rounded-full bg-muted px-2 py-0.5 text-xs font-medium text-muted-foreground"
    >
      {status === 'connecting' ? 'Connecting…' : kept ? OFFLINE_KEPT_TEXT : 'Offline'}
    </span>
  );
}

/** The title field: Enter or leaving it commits, Escape gives up; it answers once. */
function TitleField({ initial, onDone }: { initial: string; onDone: (draft: string | null) => void }) {
  const input = useRef<HTMLInputElement>(null);
  const answered = useRef(false);
  const [saving, setSaving] = useState(false);
  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  const finish = (draft: string | null) => {
    if (answered.current) return;
    answered.current = true;
    setSaving(true);
    onDone(draft);
  };
  return (
    <input
      ref={input}
      aria-label="Slate title"
      maxLength={MAX_TITLE_LENGTH}
      defaultValue={initial}
      readOnly={saving}
      className="h-8 w-full max-w-md rounded border border-input bg-transparent px-2 text-[0.9375rem] font-semibold focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
      onKeyDown={(event) => {
        if (event.key === 'Enter') {
          event.preventDefault();
          finish(event.currentTarget.value);
        } else if (event.key === 'Escape') {
          event.preventDefault();
          finish(null);
        }
      }}
      onBlur={(event) => finish(event.currentTarget.value)}
    />
  );
}

/** The editor on the shared text "content"; it lives exactly as long as this document. */
function SlateEditorHost({ doc, awareness }: { doc: Y.Doc | null; awareness: Awareness | null }) {
  const host = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!doc || !awareness || !host.current) return;
    const editor = createSlateEditor(host.current, doc.getText('content'), awareness, () =>
      toast.error(CHANGE_TOO_LARGE_TEXT),
    );
    return () => editor.destroy();
  }, [doc, awareness]);
  return <div ref={host} data-slate-editor className="min-h-0 flex-1 overflow-hidden" />;
}

function isNotFound(error: unknown): boolean {
  return (error as { status?: unknown } | undefined)?.status === 404;
}

export function SlatePane({ orgId, channelId, sessionId, onClose, createSocket }: SlatePaneProps) {
  const sync = useSlateSync(orgId, channelId, sessionId, createSocket);
  const args = { orgId, channelId, sessionId };
  const slateQuery = chatApi.useGetCodeSessionQuery(args);
  const slate = slateQuery.data;
  const [updateSlate] = chatApi.useUpdateCodeSessionMutation();
  const [deleteSlate] = chatApi.useDeleteCodeSessionMutation();
  const [renaming, setRenaming] = useState(false);
  const [confirmingDelete, setConfirmingDelete] = useState(false);
  // Set once this pane is on its way out because the slate is deleted, so that is said only once.
  const leaving = useRef(false);

  // Deleted by someone else while open: there is nothing left to edit.
  const gone = isNotFound(slateQuery.error);
  useEffect(() => {
    if (!gone || leaving.current) return;
    leaving.current = true;
    void dropSlateCopy(sessionId);
    toast.info('Slate deleted.');
    onClose();
  }, [gone, onClose, sessionId]);

  const rename = async (draft: string | null) => {
    const title = draft === null ? null : renamedTitle(slate?.title, draft);
    if (title !== null) {
      const outcome = await updateSlate({ ...args, title });
      if (outcome.error !== undefined) toast.error("Couldn't rename that slate.");
    }
    setRenaming(false);
  };

  const remove = async () => {
    leaving.current = true;
    const outcome = await deleteSlate(args);
    if (outcome.error !== undefined) {
      leaving.current = false;
      toast.error("Couldn't delete that slate.");
      return;
    }
    toast.success('Slate deleted.');
    onClose();
  };

  const named = slate?.title?.trim() || 'This slate';
  return (
    <section aria-label="Slate" className="flex min-h-0 flex-1 flex-col">
      <header className="flex h-12 shrink-0 items-center gap-2 border-b px-4">
        <div className="flex min-w-0 flex-1 items-center gap-2">
          {renaming ? (
            <TitleField initial={slate?.title ?? ''} onDone={(draft) => void rename(draft)} />
          ) : (
            <Tooltip content="Rename slate">
              <button
                type="button"
                className="group inline-flex min-w-0 items-center gap-1.5 rounded px-1.5 py-1 text-[0.9375rem] font-semibold hover:bg-accent"
                onClick={() => setRenaming(true)}
              >
                <span className="truncate">{slateHeaderTitle(slate)}</span>
                <Pencil
                  className="h-3.5 w-3.5 shrink-0 text-muted-foreground opacity-0 transition-opacity group-hover:opacity-100"
                  aria-hidden
                />
              </button>
            </Tooltip>
          )}
          <SyncBadge status={sync.status} kept={sync.kept} />
        </div>
        <DropdownMenu>
          <Tooltip content="Slate options">
            <DropdownMenuTrigger asChild>
              <button type="button" aria-label="Slate options" className={iconButton}>
                <MoreHorizontal className="h-4 w-4" />
              </button>
            </DropdownMenuTrigger>
          </Tooltip>
          {/* Focus goes to the title field or the confirmation, not back to this button. */}
          <DropdownMenuContent
            align="end"
            className="w-44"
            onCloseAutoFocus={(event) => event.preventDefault()}
          >
            <DropdownMenuItem onSelect={() => setRenaming(true)}>
              <Pencil aria-hidden />
              Rename slate
            </DropdownMenuItem>
            <DropdownMenuItem
              className="text-destructive data-[highlighted]:bg-destructive-soft"
              onSelect={() => setConfirmingDelete(true)}
            >
              <Trash2 aria-hidden />
              Delete slate
            </DropdownMenuItem>
          </DropdownMenuContent>
        </DropdownMenu>
        <Tooltip content="Close slate">
          <button type="button" aria-label="Close slate" className={iconButton} onClick={onClose}>
            <X className="h-4 w-4" />
          </button>
        </Tooltip>
      </header>
      {sync.problem && (
        <p role="alert" className="shrink-0 border-b bg-destructive-soft px-4 py-2 text-sm text-destructive">
          {SLATE_PROBLEM_TEXT[sync.problem]}
        </p>
      )}
      <SlateEditorHost doc={sync.ready ? sync.doc : null} awareness={sync.awareness} />
      <ConfirmDialog
        open={confirmingDelete}
        onOpenChange={setConfirmingDelete}
        title="Delete slate"
        description={`“${named}” and everything written in it will be permanently deleted for everyone, and its card will disappear from the channel. This can't be undone.`}
        confirmLabel="Delete slate"
        busyLabel="Deleting…"
        onConfirm={remove}
      />
    </section>
  );
}
