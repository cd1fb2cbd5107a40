// Where a message is written: the activity strip, then a box with the editor (and its formatting
// toolbar while it is on), the chosen files and the bottom bar — attach, formatting, emoji, mention on
// the left, send on the right. Sending hands the text and files to the outbox without waiting; the
// unsent text of each channel and thread is kept as a draft.
import { AtSign, Paperclip, SendHorizontal, Smile, Type } from 'lucide-react';
import {
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ButtonHTMLAttributes,
  type ReactNode,
  type Ref,
} from 'react';
import { chatApi } from '../../core/chatApi';
import { Tooltip } from '../../kit/components/Tooltip';
import { cn } from '../../kit/cn';
import { EmojiPicker, preloadEmojiPicker } from '../../kit/emoji/EmojiPicker';
import { useLatest } from '../../kit/useLatest';
import { saveDraft } from '../../state/drafts';
import { useAppSelector } from '../../state/hooks';
import { selectMyId } from '../../state/selectors';
import { MarkdownEditor, type MarkdownEditorHandle } from '../editor/MarkdownEditor';
import { mentionItemsFrom } from '../editor/mentionItems';
import { enqueueMessage } from '../outbox/outbox';
import { useRealtime } from '../realtime/realtimeProvider';
import { ActivityStrip } from './ActivityStrip';
import { ChosenFiles } from './ChosenFiles';
import { composerPlaceholder, messageBody } from './composerRules';
import { useChosenFiles } from './useChosenFiles';
import { usePairDraft } from './usePairDraft';
import { useTypingNotice } from './useTypingNotice';
import { emojiNames, replaceEmojiNames } from '../../kit/emoji/emojiNames';

export interface ComposerProps {
  orgId: string;
  channelId: string;
  /** Present in the thread panel: the message replied to. */
  parentMessageId?: string | null;
  placeholder?: string;
  autoFocus?: boolean;
  /** Only the channel composer has it; it enables the slate rows of the activity strip. */
  onOpenCodeSession?: (sessionId: string) => void;
}

/** A bottom-bar button with its tooltip; other props (a popover trigger's) go to the button. */
function BarButton({
  label,
  tooltip,
  pressed,
  className,
  children,
  ...rest
}: ButtonHTMLAttributes<HTMLButtonElement> & {
  label: string;
  tooltip: string;
  pressed?: boolean;
  children: ReactNode;
  ref?: Ref<HTMLButtonElement>;
}) {
  return (
    <Tooltip content={tooltip} side="top">
      <button
        type="button"
        aria-label={label}
        aria-pressed={pressed}
        className={cn(
          'inline-flex h-8 w-8 items-center justify-center rounded text-muted-foreground hover:bg-accent hover:text-foreground disabled:pointer-events-none disabled:opacity-40 aria-pressed:bg-accent aria-pressed:text-foreground',
          className,
        )}
        {...rest}
      >
        {children}
      </button>
    </Tooltip>
  );
}

export function Composer({
  orgId,
  channelId,
  parentMessageId = null,
  placeholder,
  autoFocus = false,
  onOpenCodeSession,
}: ComposerProps) {
  const myId = useAppSelector(selectMyId);
  const channel = chatApi.useGetChannelQuery({ orgId, channelId }).data;
  const members = chatApi.useListChannelMembersQuery({ orgId, channelId }).data;
  const editor = useRef<MarkdownEditorHandle>(null);
  const text = useRef('');
  const [hasText, setHasText] = useState(false);
  const [showToolbar, setShowToolbar] = useState(false);
  const {
    files,
    fileInput,
    onChoose,
    dropping,
    dropZone,
    remove: removeFile,
    current: chosenNow,
    clear: clearFiles,
    restore: restoreFiles,
  } = useChosenFiles(() => editor.current?.focus());

  const draft = usePairDraft({
    orgId,
    channelId,
    parentMessageId,
    onReset: () => {
      text.current = '';
      setHasText(false);
      editor.current?.clear();
      clearFiles();
    },
    onLoad: (markdown) => {
      text.current = markdown;
      setHasText(!!markdown.trim());
      editor.current?.setMarkdown(markdown);
    },
  });
  const { sendTyping } = useRealtime();
  const onTyping = useTypingNotice(sendTyping, channelId, parentMessageId);

  useEffect(() => void emojiNames().catch(() => undefined), []);

  const mentionItems = useMemo(() => mentionItemsFrom(members, myId), [members, myId]);

  const onChangeMarkdown = useCallback(
    (markdown: string) => {
      text.current = markdown;
      draft.setText(markdown);
      setHasText(!!markdown.trim());
    },
    [draft],
  );

  // The outbox could not store the message (the offline database failed), so nothing was sent:
  // rather than losing it, the text and files come back into the composer while it is still empty
  // on the same channel or thread, else the text becomes that pair's draft. Nothing is shown.
  const pair = useLatest(`${channelId}/${parentMessageId ?? ''}`);
  const putBack = (from: string, written: string, files: File[]) => {
    if (pair.current === from && editor.current && !text.current.trim() && chosenNow().length === 0) {
      text.current = written;
      draft.setText(written);
      setHasText(!!written.trim());
      editor.current.setMarkdown(written);
      restoreFiles(files);
    } else if (written.trim()) {
      void saveDraft(orgId, channelId, parentMessageId, written);
    }
  };

  const send = () => {
    const files = chosenNow().map((c) => c.file);
    const body = messageBody(text.current, files);
    if (body === null) return;
    const written = text.current;
    const from = pair.current;
    // Delivery problems show on the pending row; the composer does not wait. A `:name:` written
    // out becomes its emoji (the names are loaded with the composer, so this is at once after the
    // first moments; sends keep their order either way).
    void emojiNames()
      .then((known) => replaceEmojiNames(body, known))
      .catch(() => body)
      .then((named) => enqueueMessage({ orgId, channelId, parentMessageId, body: named, files }))
      .catch(() => putBack(from, written, files));
    text.current = '';
    setHasText(false);
    editor.current?.clear();
    draft.discard();
    clearFiles();
  };

  const placeholderText = placeholder ?? composerPlaceholder(channel, members, myId);

  return (
    <div data-composer={parentMessageId ? 'thread' : 'channel'}>
      <ActivityStrip
        channelId={channelId}
        parentMessageId={parentMessageId}
        members={members}
        myId={myId}
        onOpenCodeSession={onOpenCodeSession}
      />
      <div
        className={cn(
          'rounded-md border bg-background focus-within:border-ring',
          dropping && 'border-dashed border-primary bg-accent/40',
        )}
        {...dropZone}
        data-dropping={dropping || undefined}
      >
        <MarkdownEditor
          ref={editor}
          placeholder={placeholderText}
          autoFocus={autoFocus && 'unlessMoved'}
          showToolbar={showToolbar}
          mentionItems={mentionItems}
          onChangeMarkdown={onChangeMarkdown}
          onTyping={onTyping}
          onSubmit={send}
        />
        <ChosenFiles files={files} onRemove={removeFile} />
        <div className="flex items-center justify-between px-1.5 pb-1.5">
          <div className="flex items-center gap-0.5">
            <BarButton label="Attach file" tooltip="Attach file" onClick={() => fileInput.current?.click()}>
              <Paperclip className="h-4 w-4" aria-hidden />
            </BarButton>
            <BarButton
              label="Toggle formatting"
              tooltip={showToolbar ? 'Hide formatting' : 'Show formatting'}
              pressed={showToolbar}
              onClick={() => setShowToolbar((shown) => !shown)}
            >
              <Type className="h-4 w-4" aria-hidden />
            </BarButton>
            <EmojiPicker
              onPick={(emoji) => editor.current?.insertText(emoji)}
              focusOnClose={() => editor.current?.focus()}
            >
              <BarButton label="Add emoji" tooltip="Emoji" onPointerEnter={preloadEmojiPicker}>
                <Smile className="h-4 w-4" aria-hidden />
              </BarButton>
            </EmojiPicker>
            <BarButton
              label="Mention someone"
              tooltip="Mention someone"
              onClick={() => editor.current?.triggerMention()}
            >
              <AtSign className="h-4 w-4" aria-hidden />
            </BarButton>
          </div>
          <BarButton
            label="Send message"
            tooltip="Send"
            disabled={!hasText && files.length === 0}
            onClick={send}
            className="text-primary hover:text-primary"
          >
            <SendHorizontal className="h-4 w-4" aria-hidden />
          </BarButton>
        </div>
        <input ref={fileInput} type="file" multiple hidden onChange={onChoose} data-composer-files />
      </div>
    </div>
  );
}
