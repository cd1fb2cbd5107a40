// A message of the user's that the service has not confirmed yet (an outbox entry), drawn under the
// service's messages until its copy arrives in the list; or, once the message is shown, the files of
// it still to be uploaded.
import { memo } from 'react';
import type { OutboxEntry } from '../../core/records';
import { cn } from '../../kit/cn';
import { useAppSelector } from '../../state/hooks';
import { selectMe } from '../../state/selectors';
import { Avatar } from '../../kit/pieces/Avatar';
import { AttachmentKindIcon } from '../message/AttachmentKindIcon';
import { MessageBody } from '../message/MessageBody';
import { discardOutboxEntry, retryOutboxEntry } from '../outbox/outbox';

function PendingMessageRowView({
  entry,
  compact = false,
  onRetry = (id) => void retryOutboxEntry(id),
  onDiscard = (id) => void discardOutboxEntry(id),
}: {
  entry: OutboxEntry;
  compact?: boolean;
  /** Default: the client's outbox. */
  onRetry?: (clientMsgId: string) => void;
  onDiscard?: (clientMsgId: string) => void;
}) {
  const user = useAppSelector(selectMe);
  const failed = entry.status === 'failed';
  const name = user?.full_name?.trim() || '';
  return (
    <div
      data-pending-id={entry.client_msg_id}
      data-status={entry.status}
      className={cn(
        'flex gap-3 px-4 py-0.5',
        !compact && 'mt-2 pt-1',
        failed && 'border-l-2 border-destructive bg-destructive-soft',
      )}
    >
      <div className="flex w-10 shrink-0 justify-center">
        {compact ? null : (
          <Avatar name={name || user?.email || '?'} image={user?.image} size="lg" className="mt-0.5" />
        )}
      </div>
      <div className="min-w-0 flex-1">
        {compact ? null : <div className="truncate text-sm font-semibold">{name || 'You'}</div>}
        {entry.sent_message_id ? null : (
          <div className="text-sm">
            <MessageBody body={entry.body} />
          </div>
        )}
        {entry.files.length > 0 ? (
          <div className="mt-1 flex flex-wrap gap-2">
            {entry.files.map((file, index) => (
              <span
                key={`${file.name}-${index}`}
                className="inline-flex max-w-[20rem] items-center gap-2 rounded-md border bg-card px-2.5 py-1.5 text-sm"
              >
                <AttachmentKindIcon mimeType={file.mime_type} fileName={file.name} />
                <span className="truncate">{file.name}</span>
              </span>
            ))}
          </div>
        ) : null}
        {failed ? (
          <div className="mt-1 flex items-center gap-3 text-xs">
            <button
              type="button"
              title={entry.last_error}
              onClick={() => onRetry(entry.client_msg_id)}
              className="font-medium text-destructive hover:underline"
            >
              Failed to send — click to resend
            </button>
            <button
              type="button"
              onClick={() => onDiscard(entry.client_msg_id)}
              className="text-muted-foreground hover:underline"
            >
              Delete
            </button>
          </div>
        ) : null}
      </div>
    </div>
  );
}

export const PendingMessageRow = memo(PendingMessageRowView);
