// The offline database "zelto-chat": the last known channels, messages, members and organisations,
// the outbox of unsent messages and the composer drafts. Opened on first use, kept open for the run.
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

export class ChatDatabase extends Dexie {
  channels!: Table<CachedChannel, string>;
  messages!: Table<CachedMessage, string>;
  members!: Table<CachedChannelMember, string>;
  orgMembers!: Table<CachedOrgMember, string>;
  outbox!: Table<OutboxEntry, string>;
  outboxFiles!: Table<OutboxFile, string>;
  meta!: Table<MetaRow, string>;
  drafts!: Table<Draft, string>;

  constructor(name = DB_NAME) {
    super(name);
    this.version(1).stores(SCHEMA_V1);
    this.version(2).stores(SCHEMA_V2);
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
