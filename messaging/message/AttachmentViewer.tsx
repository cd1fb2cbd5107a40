// The full-window viewer of a message's attachments: images fitted to the window with zoom and
// rotation, other files as a panel that saves them; arrows step through the attachments, wrapping
// around. Loaded on first use.
import * as DialogPrimitive from '@radix-ui/react-dialog';
import { ChevronLeft, ChevronRight, Download, RotateCw, X, ZoomIn, ZoomOut } from 'lucide-react';
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import type { Attachment } from '../../core/records';
import { attachmentUrl } from '../../core/urls';
import { Tooltip } from '../../kit/components/Tooltip';
import { cn } from '../../kit/cn';
import { useLatest } from '../../kit/useLatest';
import {
  positionLabel,
  rotate,
  stepIndex,
  VIEWER_ZOOM_MAX,
  VIEWER_ZOOM_MIN,
  zoomIn,
  zoomLabel,
  zoomOut,
} from './attachmentViewerRules';
import { isImageAttachment } from './attachmentKind';
import { saveAttachment } from './attachmentDownload';
import './attachmentViewer.css';

export interface AttachmentViewerProps {
  attachments: readonly Attachment[];
  /** The attachment shown first. */
  index: number;
  /** Called once the viewer has closed (after its fade). */
  onClose: () => void;
}

const barButton =
  'inline-flex h-8 w-8 items-center justify-center rounded text-white/80 hover:bg-white/10 hover:text-white disabled:pointer-events-none disabled:opacity-40';

function BarButton({
  label,
  onClick,
  disabled,
  onDisabledWhileFocused,
  children,
}: {
  label: string;
  onClick: () => void;
  disabled?: boolean;
  /** Called when the button becomes disabled while it has the focus (the browser drops it then). */
  onDisabledWhileFocused?: () => void;
  children: React.ReactNode;
}) {
  const button = useRef<HTMLButtonElement>(null);
  useLayoutEffect(() => {
    if (!disabled || !onDisabledWhileFocused) return;
    // Some engines have already moved the focus to the page's body by now, others only later.
    const active = document.activeElement;
    if (active === button.current || active === document.body || active === null) onDisabledWhileFocused();
    // Only the change to disabled matters, not a new callback.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [disabled]);
  return (
    <Tooltip content={label}>
      <button
        ref={button}
        type="button"
        aria-label={label}
        onClick={onClick}
        disabled={disabled}
        className={barButton}
      >
        {children}
      </button>
    </Tooltip>
  );
}

export default function AttachmentViewer({ attachments, index: initial, onClose }: AttachmentViewerProps) {
  const count = attachments.length;
  // Zoom and rotation start afresh for every attachment shown.
  const [view, setView] = useState({ index: initial, zoom: VIEWER_ZOOM_MIN, rotation: 0 });
  // Closing first fades the layer out; the owner drops the viewer once it has gone.
  const [open, setOpen] = useState(true);
  const layer = useRef<HTMLDivElement>(null);
  const index = Math.min(view.index, Math.max(0, count - 1));
  const attachment = attachments[index];
  const show = (step: number) =>
    setView({ index: stepIndex(index, step, count), zoom: VIEWER_ZOOM_MIN, rotation: 0 });

  // The arrows are heard by the whole page while the viewer is open, wherever the focus is (as
  // Escape is): a click may leave it on a control that then becomes disabled, or on the page's body.
  const step = useLatest((event: globalThis.KeyboardEvent) => {
    if (event.defaultPrevented || (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight')) return;
    event.preventDefault();
    if (count > 1) show(event.key === 'ArrowLeft' ? -1 : 1);
  });
  const listening = open && !!attachment;
  useEffect(() => {
    if (!listening) return;
    const onKeyDown = (event: globalThis.KeyboardEvent) => step.current(event);
    document.addEventListener('keydown', onKeyDown);
    return () => document.removeEventListener('keydown', onKeyDown);
  }, [listening, step]);
  // A control that becomes disabled under the focus hands it to the layer: the focus stays in the
  // viewer, and the layer shows no tooltip.
  const keepFocus = () => layer.current?.focus();

  const image = attachment ? isImageAttachment(attachment) : false;
  // The image is drawn from its address; files are fetched and saved by the page itself, so no
  // address carrying the access token reaches the browser's history or the system browser.
  const href = attachment && image ? attachmentUrl(attachment.url) : '';
  const save = () => {
    if (attachment) void saveAttachment(attachment.url, attachment.filename);
  };

  return (
    <DialogPrimitive.Root open={open && !!attachment} onOpenChange={setOpen}>
      <DialogPrimitive.Portal>
        <DialogPrimitive.Overlay className="attachment-viewer-fade fixed inset-0 z-50 bg-black/90" />
        <DialogPrimitive.Content
          ref={layer}
          // The layer itself takes the focus: a focused control would open its tooltip, and the
          // first Escape would only close that.
          onOpenAutoFocus={(event) => {
            event.preventDefault();
            layer.current?.focus();
          }}
          onCloseAutoFocus={onClose}
          aria-describedby={undefined}
          data-attachment-viewer
          className="attachment-viewer-fade fixed inset-0 z-50 flex flex-col text-white outline-none"
        >
          <DialogPrimitive.Title className="sr-only">
            {attachment?.filename || 'Attachment preview'}
          </DialogPrimitive.Title>

          <div className="flex h-14 shrink-0 items-center gap-2 px-4">
            <span className="min-w-0 flex-1 truncate text-sm font-medium" title={attachment?.filename}>
              {attachment?.filename}
            </span>
            {image ? (
              <>
                <BarButton
                  label="Zoom out"
                  disabled={view.zoom <= VIEWER_ZOOM_MIN}
                  onDisabledWhileFocused={keepFocus}
                  onClick={() => setView((v) => ({ ...v, zoom: zoomOut(v.zoom) }))}
                >
                  <ZoomOut className="h-4 w-4" />
                </BarButton>
                <span className="w-12 text-center text-xs tabular-nums" data-testid="viewer-zoom">
                  {zoomLabel(view.zoom)}
                </span>
                <BarButton
                  label="Zoom in"
                  disabled={view.zoom >= VIEWER_ZOOM_MAX}
                  onDisabledWhileFocused={keepFocus}
                  onClick={() => setView((v) => ({ ...v, zoom: zoomIn(v.zoom) }))}
                >
                  <ZoomIn className="h-4 w-4" />
                </BarButton>
                <BarButton
                  label="Rotate"
                  onClick={() => setView((v) => ({ ...v, rotation: rotate(v.rotation) }))}
                >
                  <RotateCw className="h-4 w-4" />
                </BarButton>
                <div className="mx-1 h-5 w-px bg-white/20" role="separator" />
              </>
            ) : null}
            <BarButton label="Download" onClick={save}>
              <Download className="h-4 w-4" />
            </BarButton>
            <Tooltip content="Close">
              <DialogPrimitive.Close aria-label="Close" className={barButton}>
                <X className="h-4 w-4" />
              </DialogPrimitive.Close>
            </Tooltip>
          </div>

          <div className="relative flex min-h-0 flex-1 items-center justify-center overflow-hidden p-6">
            {attachment && image ? (
              <img
                key={attachment.id}
                src={href}
                alt={attachment.filename}
                draggable={false}
                style={{ transform: `scale(${view.zoom}) rotate(${view.rotation}deg)` }}
                className={cn(
                  'max-h-full max-w-full select-none object-contain transition-transform duration-150',
                  view.zoom > 1 && 'cursor-grab',
                )}
              />
            ) : attachment ? (
              <button
                type="button"
                onClick={save}
                className="flex max-w-sm flex-col items-center gap-3 rounded-lg border border-white/15 bg-white/5 px-10 py-8 text-center hover:bg-white/10"
              >
                <Download className="h-8 w-8 text-white/70" aria-hidden />
                <span className="max-w-full truncate text-sm font-medium">{attachment.filename}</span>
                <span className="text-xs text-white/60">No preview available — click to open</span>
              </button>
            ) : null}

            {count > 1 ? (
              <>
                <button
                  type="button"
                  aria-label="Previous attachment"
                  onClick={() => show(-1)}
                  className="absolute left-4 top-1/2 flex h-10 w-10 -translate-y-1/2 items-center justify-center rounded-full bg-white/10 hover:bg-white/20"
                >
                  <ChevronLeft className="h-5 w-5" />
                </button>
                <button
                  type="button"
                  aria-label="Next attachment"
                  onClick={() => show(1)}
                  className="absolute right-4 top-1/2 flex h-10 w-10 -translate-y-1/2 items-center justify-center rounded-full bg-white/10 hover:bg-white/20"
                >
                  <ChevronRight className="h-5 w-5" />
                </button>
              </>
            ) : null}
          </div>

          {count > 1 ? (
            <div
              className="shrink-0 pb-4 text-center text-xs tabular-nums text-white/70"
              data-testid="viewer-position"
            >
              {positionLabel(index, count)}
            </div>
          ) : null}
        </DialogPrimitive.Content>
      </DialogPrimitive.Portal>
    </DialogPrimitive.Root>
  );
}
