// What happens once the service has a sent message: its copy takes the pending row's place in the
// cached lists, and the files chosen with it are uploaded as its attachments.
import { chatApi } from '../core/chatApi';
import { addAttachmentInLists, placeCreatedMessage } from '../core/listPatches';
import type { Attachment, Message, OutboxEntry, OutboxFile } from '../core/records';
import { deleteOutboxFile, readOutboxFiles } from '../state/outboxRows';

type Dispatch = (action: unknown) => unknown;

/** Uploads one file to the sent message; resolves to the new attachment. */
export type UploadFile = (entry: OutboxEntry, message: Message, file: File) => Promise<Attachment>;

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
 * Uploads the entry's files to the sent message, one after another. A failed upload is dropped
 * without a word; the message stays sent without that file. Each file row goes as soon as its upload
 * is over, so a restart after a crash uploads only the files that had not been sent.
 */
export async function uploadPendingFiles(
  dispatch: Dispatch,
  entry: OutboxEntry,
  sent: Message,
  upload: UploadFile,
): Promise<void> {
  if (!entry.files?.length) return;
  let rows: OutboxFile[];
  try {
    rows = inChosenOrder(entry, await readOutboxFiles(entry.client_msg_id));
  } catch {
    return;
  }
  for (const row of rows) {
    try {
      const file = new File([row.blob], row.name, { type: row.mime_type });
      const attachment = await upload(entry, sent, file);
      dispatch(
        addAttachmentInLists(
          { orgId: entry.org_id, channelId: entry.channel_id, parentMessageId: sent.parent_message_id },
          sent.id,
          attachment,
        ),
      );
    } catch {
      // Lost silently: the message itself has been sent.
    }
    await deleteOutboxFile(row.id).catch(() => undefined);
  }
}
