// What happens once the service has a sent message: its copy takes the pending row's place in the
// cached lists, and the files chosen with it are uploaded as its attachments (through the catalogue,
// whose completion places each attachment and whose transport renews an expired token).
import { chatApi } from '../../core/chatApi';
import { placeCreatedMessage } from '../../core/listPatches';
import type { Attachment, Message, OutboxEntry, OutboxFile, OutboxFileInfo } from '../../core/records';
import { isOfflineError, type ServiceError, type ServiceResult } from '../../core/transport';
import { deleteOutboxFile, readOutboxFiles } from '../../state/outboxRows';

type Dispatch = (action: unknown) => unknown;

/**
 * Uploads one file to the sent message; the answer is the new attachment or the service error. The
 * store is the one the outbox reports to (the upload's completion places the attachment in its lists).
 */
export type UploadFile = (
  dispatch: Dispatch,
  entry: OutboxEntry,
  message: SentMessage,
  file: File,
) => Promise<ServiceResult<Attachment>>;

/** What an upload needs of the sent message. */
export type SentMessage = Pick<Message, 'id' | 'parent_message_id'>;

/** Files that could not be uploaded, and why: unreachable (tried again later) or refused. */
export interface UploadsLeft {
  files: OutboxFileInfo[];
  offline: boolean;
  error?: ServiceError;
}

/**
 * Puts the service's copy of a sent message into the cached lists: a top-level message into the
 * channel's list, a reply into its parent's thread. The same rule as its realtime echo, so whichever
 * arrives first, the message shows once and in the same place. A top-level message is also written
 * as a page of its own: that creates the list when it is not cached, and the list's next fetch then
 * starts from the newest messages, whatever page was asked for last.
 */
export function placeSentMessage(dispatch: Dispatch, entry: OutboxEntry, sent: Message): void {
  dispatch(placeCreatedMessage(entry.org_id, sent, [entry.channel_id]));
  if (!sent.parent_message_id) {
    void dispatch(
      chatApi.util.upsertQueryData(
        'listMessages',
        { orgId: entry.org_id, channelId: entry.channel_id },
        { items: [sent], hasReachedStart: false },
      ),
    );
  }
}

/** The file rows in the order the files were chosen (their ids are random, so the database has no order). */
function inChosenOrder(entry: OutboxEntry, rows: OutboxFile[]): OutboxFile[] {
  const left = [...rows];
  const ordered: OutboxFile[] = [];
  for (const info of entry.files ?? []) {
    const index = left.findIndex(
      (row) => row.name === info.name && row.size === info.size && row.mime_type === info.mime_type,
    );
    if (index >= 0) ordered.push(...left.splice(index, 1));
  }
  return [...ordered, ...left];
}

/**
 * Uploads the entry's files to the sent message, one after another. Each file row goes as soon as its
 * upload is over, so a restart uploads only the files that had not been sent. A file the service
 * refuses stays (for the user to send again or drop); when the service cannot be reached, the files
 * not yet uploaded stay for a later try.
 */
export async function uploadPendingFiles(
  dispatch: Dispatch,
  entry: OutboxEntry,
  sent: SentMessage,
  upload: UploadFile,
): Promise<UploadsLeft> {
  const left: UploadsLeft = { files: [], offline: false };
  if (!entry.files?.length) return left;
  let rows: OutboxFile[];
  try {
    rows = inChosenOrder(entry, await readOutboxFiles(entry.client_msg_id));
  } catch {
    return { files: entry.files, offline: true };
  }
  for (const row of rows) {
    const info = { name: row.name, mime_type: row.mime_type, size: row.size };
    if (left.offline) {
      left.files.push(info);
      continue;
    }
    const file = new File([row.blob], row.name, { type: row.mime_type });
    const result = await upload(dispatch, entry, sent, file).catch(
      (error: unknown): ServiceResult<Attachment> => ({
        error: { status: 'FETCH_ERROR', error: String(error) },
      }),
    );
    if (result.error === undefined) {
      await deleteOutboxFile(row.id).catch(() => undefined);
      continue;
    }
    left.files.push(info);
    left.error = result.error;
    left.offline = isOfflineError(result.error);
  }
  return left;
}
