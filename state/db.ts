// The offline database "zelto-chat": the last known channels, messages, members and organisations,
// the outbox of unsent messages, the composer drafts and the local copies of opened slates. Opened on first use, kept open for the run.
import Dexie, { type Table } from 'dexie';
import type {
  CachedChannel,
  CachedChannelMember,
  CachedMessage,
  CachedOrgMember,
  Draft,
  MetaRow,
  OutboxEntry,
  OutboxFile,
} from '../core/records';

export const DB_NAME = 'zelto-chat';

/** Index layout of every schema version; a database made by an older version is upgraded in place. */
export const SCHEMA_V1 = {
  channels: 'id, organization_id, last_message_at',
  messages: 'id, channel_id, parent_message_id, [channel_id+created_at]',
  members: 'id, channel_id, [channel_id+user_id]',
  orgMembers: 'id, organization_id',
  outbox: 'client_msg_id, [org_id+channel_id], status, created_at',
  outboxFiles: 'id, client_msg_id',
  meta: 'key',
} as const;

export const SCHEMA_V2 = {
  drafts: 'id, org_id, channel_id, updated_at',
} as const;

/** Each opened slate's shared document, kept as the updates it received, oldest first. */
export const SCHEMA_V3 = {
  slateUpdates: '++seq, [slate_id+seq], [channel_id+slate_id], [org_id+channel_id]',
} as const;

/** One stored update of a slate's document (the whole document once compacted). */
export interface SlateUpdateRow {
  seq?: number;
  slate_id: string;
  org_id: string;
  channel_id: string;
  update: Uint8Array;
}

export class ChatDatabase extends Dexie {
  channels!: Table<CachedChannel, string>;
  messages!: Table<CachedMessage, string>;
  members!: Table<CachedChannelMember, string>;
  orgMembers!: Table<CachedOrgMember, string>;
  outbox!: Table<OutboxEntry, string>;
  outboxFiles!: Table<OutboxFile, string>;
  meta!: Table<MetaRow, string>;
  drafts!: Table<Draft, string>;
  slateUpdates!: Table<SlateUpdateRow, number>;

  constructor(name = DB_NAME) {
    super(name);
    this.version(1).stores(SCHEMA_V1);
    this.version(2).stores(SCHEMA_V2);
    this.version(3).stores(SCHEMA_V3);
  }
}

let instance: ChatDatabase | null = null;

/** The process-wide database (Dexie opens it on the first query). */
export function chatDb(): ChatDatabase {
  instance ??= new ChatDatabase();
  return instance;
}

/** Closes the database so that the next `chatDb()` opens it afresh (tests of the schema upgrade). */
export function closeChatDb(): void {
  instance?.close();
  instance = null;
}
