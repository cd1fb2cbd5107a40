// The outbox: every message the user sends is stored in the offline database first, shown at once as
// a pending row, sent in creation order, and retried while the service cannot be reached, so that a
// message written offline survives restarts and is delivered once. One engine serves the whole
// client, whichever organisation is active; the workspace starts it.
//
// The database is the source of truth: every change of an entry is stored first and then reported to
// the store, so the views never show a state the database does not hold. One flush runs at a time in
// a process (the flushing flag) and, across windows, under the named lock "zelto-chat-outbox".
import { chatApi } from '../../core/chatApi';
import { failureText } from '../../core/failureText';
import { newUuid } from '../../core/ids';
import type { Attachment, Message, OutboxEntry, OutboxFile } from '../../core/records';
import { isOfflineError, type ServiceError, type ServiceResult } from '../../core/transport';
import {
  addOutboxEntry,
  readOutbox,
  removeOutboxEntry,
  settleOutboxRow,
  storeOutboxChange,
} from '../../state/outboxRows';
import { outboxLoaded, outboxUpserted } from '../../state/outboxSlice';
import type { AppStore } from '../../state/store';
import { placeSentMessage, uploadPendingFiles, type SentMessage, type UploadFile } from './sentMessage';

export const OUTBOX_LOCK_NAME = 'zelto-chat-outbox';
export const FIRST_RETRY_DELAY_MS = 1500;
export const RETRY_DELAY_CAP_MS = 30000;

/** The part of the store the outbox reports to. */
export type OutboxStore = Pick<AppStore, 'dispatch' | 'getState'>;

export interface EnqueueArgs {
  orgId: string;
  channelId: string;
  parentMessageId?: string | null;
  /** The Markdown text with its mention and slate tokens. */
  body: string;
  files?: File[];
}

/** How the outbox reaches the service; replaced in tests and benchmarks. */
export interface OutboxTransport {
  send(store: OutboxStore, entry: OutboxEntry): Promise<ServiceResult<Message>>;
  upload: UploadFile;
}

interface LockManagerLike {
  request<T>(name: string, callback: () => Promise<T>): Promise<T>;
}

export interface OutboxOptions {
  transport?: Partial<OutboxTransport>;
  /** The named-lock manager; by default the platform's (`navigator.locks`) where it exists. */
  locks?: LockManagerLike | null;
  /** Where the platform's "online" signal is listened for (default: the window). */
  onlineTarget?: Pick<EventTarget, 'addEventListener' | 'removeEventListener'> | null;
}

const catalogueTransport: OutboxTransport = {
  async send(store, entry) {
    const result = await store.dispatch(
      chatApi.endpoints.sendMessage.initiate(
        {
          orgId: entry.org_id,
          channelId: entry.channel_id,
          body: entry.body,
          parent_message_id: entry.parent_message_id ?? null,
          client_msg_id: entry.client_msg_id,
        },
        // Nobody reads the call's state; thousands of sends must not pile up in the store.
        { track: false },
      ),
    );
    return result as ServiceResult<Message>;
  },
  async upload(dispatch, entry, message, file) {
    const result = await (dispatch as OutboxStore['dispatch'])(
      chatApi.endpoints.uploadAttachment.initiate(
        {
          orgId: entry.org_id,
          channelId: entry.channel_id,
          messageId: message.id,
          parentMessageId: message.parent_message_id,
          file,
        },
        { track: false },
      ),
    );
    return result as ServiceResult<Attachment>;
  },
};

function platformLocks(): LockManagerLike | null {
  const locks = (globalThis.navigator as { locks?: LockManagerLike } | undefined)?.locks;
  return locks && typeof locks.request === 'function' ? locks : null;
}

/** The reason a rejected send shows as the resend button's tooltip. */
export function sendFailureText(error: unknown): string {
  const { status } = (error ?? {}) as { status?: unknown };
  return failureText(
    error,
    `Request failed (${status === undefined || status === null ? 'unknown' : String(status)})`,
  );
}

type SendOutcome = 'sent' | 'failed' | 'offline';

/**
 * One outbox engine. The client uses the single instance behind the module's functions; tests and
 * benchmarks make their own with a transport of their choosing.
 */
export class Outbox {
  private store: OutboxStore | null = null;
  private started = false;
  private flushing: Promise<void> | null = null;
  private loading: Promise<void> | null = null;
  private networkFailure = false;
  private retryTimer: ReturnType<typeof setTimeout> | null = null;
  private retryDelay = 0;
  /** Entries found "sending" at start are from a run that ended mid-send; the first locked pass requeues them. */
  private recoverInterrupted = false;
  /** Creation times stay strictly increasing, so messages written within one millisecond keep their order. */
  private lastCreatedMs = 0;
  private readonly transport: OutboxTransport;
  private readonly locks: LockManagerLike | null;
  private readonly onlineTarget: Pick<EventTarget, 'addEventListener' | 'removeEventListener'> | null;

  constructor(options: OutboxOptions = {}) {
    this.transport = { ...catalogueTransport, ...options.transport };
    this.locks = options.locks === undefined ? platformLocks() : options.locks;
    this.onlineTarget =
      options.onlineTarget === undefined
        ? typeof window === 'undefined'
          ? null
          : window
        : options.onlineTarget;
  }

  /** The first call starts the engine; later calls only change the store it reports to. */
  start(store: OutboxStore): void {
    this.store = store;
    if (this.started) return;
    this.started = true;
    this.recoverInterrupted = true;
    this.loading = this.load(store);
  }

  private async load(store: OutboxStore): Promise<void> {
    let entries: OutboxEntry[] = [];
    try {
      entries = await readOutbox();
    } catch {
      // The views start empty; the rows stay in the database for the flush.
    }
    this.report(outboxLoaded(entries), store);
    this.onlineTarget?.addEventListener('online', this.onOnline);
    this.flush();
  }

  private readonly onOnline = () => this.flush();

  /** Ends the engine: no more flushes, no retry pending (tests and benchmarks run several). */
  stop(): void {
    this.resetRetry();
    this.onlineTarget?.removeEventListener('online', this.onOnline);
    this.store = null;
  }

  /**
   * Stores a new message and its files, shows it and starts sending it. Resolves to its
   * `client_msg_id`; rejects (storing, showing and sending nothing) when the database fails.
   */
  async enqueue({ orgId, channelId, parentMessageId, body, files = [] }: EnqueueArgs): Promise<string> {
    const clientMsgId = newUuid();
    this.lastCreatedMs = Math.max(Date.now(), this.lastCreatedMs + 1);
    const entry: OutboxEntry = {
      client_msg_id: clientMsgId,
      org_id: orgId,
      channel_id: channelId,
      parent_message_id: parentMessageId ?? null,
      body,
      created_at: new Date(this.lastCreatedMs).toISOString(),
      status: 'queued',
      attempts: 0,
      files: files.map((file) => ({ name: file.name, mime_type: file.type ?? '', size: file.size })),
    };
    const rows: OutboxFile[] = files.map((file) => ({
      id: newUuid(),
      client_msg_id: clientMsgId,
      name: file.name,
      mime_type: file.type ?? '',
      size: file.size,
      blob: file,
    }));
    await addOutboxEntry(entry, rows);
    this.report(outboxUpserted(entry));
    this.flush();
    return clientMsgId;
  }

  /** Sends a failed entry again. */
  async retry(clientMsgId: string): Promise<void> {
    if (!this.store) return;
    try {
      const requeued = await storeOutboxChange(this.store.dispatch, clientMsgId, (entry) => {
        if (entry.status !== 'failed') return null;
        const { last_error: _dropped, ...rest } = entry;
        return { ...rest, status: 'queued' };
      });
      if (requeued) this.flush();
    } catch {
      // The entry stays failed; the user can try again.
    }
  }

  /** Deletes an entry and its files (the user chose "Delete"). */
  async discard(clientMsgId: string): Promise<void> {
    if (!this.store) return;
    const { dispatch, getState } = this.store;
    try {
      await removeOutboxEntry(dispatch, getState, clientMsgId);
    } catch {
      // Still shown; the user can try again.
    }
  }

  /** The service's echo of an entry's message arrived: the entry goes unless it is being sent now. */
  async settle(clientMsgId: string): Promise<void> {
    if (!this.store) return;
    const { dispatch, getState } = this.store;
    try {
      await settleOutboxRow(dispatch, getState, clientMsgId);
    } catch {
      // The entry stays; sending it again answers the same message.
    }
  }

  /** Sends what is queued. Callers never wait for it; a flush already running picks up new entries. */
  flush(): void {
    if (!this.store || this.flushing) return;
    this.flushing = this.runFlush(this.store).finally(() => {
      this.flushing = null;
    });
  }

  /** Resolves once no flush is running (tests, benchmarks, the end-to-end harness). */
  async idle(): Promise<void> {
    await this.loading;
    while (this.flushing) await this.flushing;
  }

  private async runFlush(store: OutboxStore): Promise<void> {
    this.networkFailure = false;
    try {
      if (this.locks) await this.locks.request(OUTBOX_LOCK_NAME, () => this.pass(store));
      else await this.pass(store);
    } catch {
      // A database that cannot be read or written: try again later, as when offline.
      this.networkFailure = true;
    }
    const queued = Object.values(store.getState().outbox.byId).some((entry) => entry.status === 'queued');
    if (this.networkFailure && queued) this.scheduleRetry();
    else this.resetRetry();
  }

  private async pass(store: OutboxStore): Promise<void> {
    if (this.recoverInterrupted) {
      // Under the lock nothing else is sending: an entry still "sending" was cut off by a quit or a crash.
      this.recoverInterrupted = false;
      for (const entry of await readOutbox()) {
        if (entry.status !== 'sending') continue;
        await storeOutboxChange(store.dispatch, entry.client_msg_id, (e) =>
          e.status === 'sending' ? { ...e, status: 'queued' } : null,
        );
      }
    }
    // The bookkeeping writes of a send (the claim, the deletion once sent) run while the messages
    // travel; they only have to be done before the pass ends. The database applies an entry's writes in
    // the order they were started, and each is reported once stored.
    const writes = new Set<Promise<unknown>>();
    let writeFailed = false;
    const track = (write: Promise<unknown>) => {
      const settled = write
        .catch(() => {
          writeFailed = true;
        })
        .finally(() => writes.delete(settled));
      writes.add(settled);
    };
    const allWritten = async () => {
      while (writes.size > 0) await Promise.all([...writes]);
    };
    try {
      for (;;) {
        await allWritten();
        // A database that takes no writes would have the same entries sent again and again: wait
        // and try later, as when offline (the service keeps each message once meanwhile).
        if (writeFailed) {
          this.networkFailure = true;
          return;
        }
        const queued = (await readOutbox()).filter((entry) => entry.status === 'queued');
        if (queued.length === 0) return;
        for (const entry of queued) {
          if ((await this.sendOne(store, entry, track)) === 'offline') {
            this.networkFailure = true;
            return;
          }
        }
      }
    } finally {
      await allWritten();
    }
  }

  /**
   * Claims and sends one entry. Sending does not wait for the claim ("sending", one more attempt) to
   * be stored: a claim that finds the entry gone (its echo settled it meanwhile) means the service has
   * the message already, and sending it again under its id only repeats the answer.
   */
  private async sendOne(
    store: OutboxStore,
    queued: OutboxEntry,
    track: (write: Promise<unknown>) => void,
  ): Promise<SendOutcome> {
    const { dispatch, getState } = store;
    const clientMsgId = queued.client_msg_id;
    track(
      storeOutboxChange(dispatch, clientMsgId, (e) =>
        e.status === 'queued' ? { ...e, status: 'sending', attempts: (e.attempts ?? 0) + 1 } : null,
      ),
    );
    const entry: OutboxEntry = { ...queued, status: 'sending', attempts: (queued.attempts ?? 0) + 1 };

    let sent: SentMessage;
    if (entry.sent_message_id) {
      // Sent before; only files are left to upload.
      sent = { id: entry.sent_message_id, parent_message_id: entry.parent_message_id ?? null };
    } else {
      let result: ServiceResult<Message>;
      try {
        result = await this.transport.send(store, entry);
      } catch {
        // A transport that throws has no status to report: the entry fails with "unknown".
        result = { error: { status: undefined, data: null } as never };
      }
      if (result.error !== undefined || !result.data) return this.sendFailed(store, entry, result.error);
      sent = result.data;
      placeSentMessage(dispatch, entry, result.data);
    }

    const left = await uploadPendingFiles(dispatch, entry, sent, this.transport.upload);
    if (left.files.length === 0) {
      track(removeOutboxEntry(dispatch, getState, clientMsgId));
      return 'sent';
    }
    // The message stands; its pending row keeps the files still to go, with resend and delete
    // when the service refused one, or for the next try when it could not be reached.
    await storeOutboxChange(dispatch, clientMsgId, (e) => {
      const { last_error: _dropped, ...rest } = e;
      const kept = { ...rest, sent_message_id: sent.id, files: left.files };
      return left.offline
        ? { ...kept, status: 'queued' }
        : { ...kept, status: 'failed', last_error: sendFailureText(left.error) };
    });
    return left.offline ? 'offline' : 'failed';
  }

  /** A send that did not go through: queued again when the service could not be reached, else failed. */
  private async sendFailed(
    store: OutboxStore,
    entry: OutboxEntry,
    error: ServiceError | undefined,
  ): Promise<SendOutcome> {
    const { dispatch } = store;
    const clientMsgId = entry.client_msg_id;
    if (isOfflineError(error)) {
      await storeOutboxChange(dispatch, clientMsgId, (e) => ({ ...e, status: 'queued' }));
      return 'offline';
    }
    const lastError = sendFailureText(error);
    await storeOutboxChange(dispatch, clientMsgId, (e) => ({
      ...e,
      status: 'failed',
      last_error: lastError,
    }));
    return 'failed';
  }

  private scheduleRetry(): void {
    if (this.retryTimer !== null) return;
    this.retryDelay =
      this.retryDelay === 0 ? FIRST_RETRY_DELAY_MS : Math.min(this.retryDelay * 2, RETRY_DELAY_CAP_MS);
    this.retryTimer = setTimeout(() => {
      this.retryTimer = null;
      this.flush();
    }, this.retryDelay);
  }

  private resetRetry(): void {
    if (this.retryTimer !== null) clearTimeout(this.retryTimer);
    this.retryTimer = null;
    this.retryDelay = 0;
  }

  private report(action: unknown, store: OutboxStore | null = this.store): void {
    store?.dispatch(action as never);
  }
}

// ---- the client's one engine ----

const outbox = new Outbox();

/** Called by the workspace when it opens; the first call starts the engine. */
export function startOutbox(store: OutboxStore): void {
  outbox.start(store);
}

/** Hands a new message to the outbox; resolves to its `client_msg_id`. The composer need not wait. */
export function enqueueMessage(args: {
  orgId: string;
  channelId: string;
  parentMessageId?: string | null;
  body: string;
  files?: File[];
}): Promise<string> {
  return outbox.enqueue(args);
}

export function flushOutbox(): void {
  outbox.flush();
}

export function retryOutboxEntry(clientMsgId: string): Promise<void> {
  return outbox.retry(clientMsgId);
}

export function discardOutboxEntry(clientMsgId: string): Promise<void> {
  return outbox.discard(clientMsgId);
}

export function settleOutboxEntry(clientMsgId: string): Promise<void> {
  return outbox.settle(clientMsgId);
}

/** Resolves once the client's outbox has no flush running. */
export function whenOutboxIdle(): Promise<void> {
  return outbox.idle();
}
