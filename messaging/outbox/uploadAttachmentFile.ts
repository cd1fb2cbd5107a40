// Uploading one chosen file to a sent message. It goes straight to the service (no token refresh,
// no offline answer, no overall time-out) so that it can report progress and be cancelled.
import { restBaseUrl } from '../../core/config';
import { failureText } from '../../core/failureText';
import type { Attachment } from '../../core/records';
import { currentAccessToken } from '../../core/sessionTokens';
import { path } from '../../core/chatApi';
import { startUpload, UploadTransferError } from '../../core/xhrUpload';

/** A failed upload; `cancelled` when the caller cancelled it. */
export class AttachmentUploadError extends Error {
  readonly cancelled: boolean;
  constructor(message: string, cancelled = false) {
    super(message);
    this.name = cancelled ? 'AbortError' : 'AttachmentUploadError';
    this.cancelled = cancelled;
  }
}

export interface AttachmentUpload {
  /** The new attachment, or an `AttachmentUploadError`. */
  result: Promise<Attachment>;
  /** Aborts the request; the result fails with "Upload cancelled". */
  cancel(): void;
}

function parsedBody(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

export function uploadAttachmentFile(
  orgId: string,
  channelId: string,
  messageId: string,
  file: File,
  onProgress?: (fraction: number) => void,
): AttachmentUpload {
  const form = new FormData();
  form.append('file', file, file.name);
  const token = currentAccessToken();
  const upload = startUpload({
    url:
      restBaseUrl() + path`/organizations/${orgId}/channels/${channelId}/messages/${messageId}/attachments`,
    body: form,
    headers: token ? { Authorization: `Bearer ${token}` } : {},
    onProgress,
  });
  const result = upload.done.then(
    ({ status, text }) => {
      if (status < 200 || status >= 300) {
        throw new AttachmentUploadError(failureText({ data: parsedBody(text) }, `Upload failed (${status})`));
      }
      try {
        return JSON.parse(text) as Attachment;
      } catch {
        throw new AttachmentUploadError('Malformed upload response');
      }
    },
    (error: unknown) => {
      const cancelled = error instanceof UploadTransferError && error.failure === 'aborted';
      throw new AttachmentUploadError(cancelled ? 'Upload cancelled' : 'Upload failed', cancelled);
    },
  );
  return { result, cancel: upload.abort };
}
