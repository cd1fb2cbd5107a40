// The core tables: people, sessions, organisations, channels, messages and what hangs off them.
#include "core/schema.hpp"

namespace zelto {

namespace {
// Recorded as applied once it has run, so an edit here never reaches a database that already has
// version 1; later changes need a new version. The cascades work only with foreign_keys on, which
// the connection sets. References without a cascade block the delete instead: a role still held by
// a member, or a user who has written messages. The partial unique indexes bind only rows where
// dm_key or client_msg_id is set. Triggers keep message_search in step: attachment changes rebuild
// the whole name list, so a.png and b.pdf give "a.png b.pdf", and coalesce covers the last one's
// removal, when group_concat yields NULL.
const char* const kCoreV1 = R"SQL(
CREATE TABLE users (
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE COLLATE NOCASE,
  full_name TEXT,
  title TEXT,
  phone TEXT,
  image TEXT,
  created_at TEXT NOT NULL
);

CREATE TABLE otp_codes (
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL COLLATE NOCASE,
  purpose TEXT NOT NULL,
  code_hash TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  used INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);
CREATE INDEX otp_codes_email ON otp_codes (email, purpose, created_at);

CREATE TABLE sessions (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  refresh_hash TEXT NOT NULL UNIQUE,
  refresh_expires_at INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  last_used_at INTEGER NOT NULL,
  revoked_at INTEGER
);
CREATE TABLE access_tokens (
  token_hash TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  expires_at INTEGER NOT NULL
);

CREATE TABLE organizations (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  slug TEXT NOT NULL UNIQUE,
  image TEXT,
  created_by TEXT REFERENCES users(id),
  created_at TEXT NOT NULL
);
CREATE TABLE roles (
  id TEXT PRIMARY KEY,
  organization_id TEXT NOT NULL REFERENCES organizations(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  position INTEGER NOT NULL,
  UNIQUE (organization_id, name)
);
CREATE TABLE role_permissions (
  role_id TEXT NOT NULL REFERENCES roles(id) ON DELETE CASCADE,
  key TEXT NOT NULL,
  PRIMARY KEY (role_id, key)
);
CREATE TABLE org_members (
  id TEXT PRIMARY KEY,
  organization_id TEXT NOT NULL REFERENCES organizations(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  role_id TEXT NOT NULL REFERENCES roles(id),
  joined_at TEXT NOT NULL,
  UNIQUE (organization_id, user_id)
);
CREATE INDEX org_members_user ON org_members (user_id);
CREATE TABLE invitations (
  id TEXT PRIMARY KEY,
  organization_id TEXT NOT NULL REFERENCES organizations(id) ON DELETE CASCADE,
  email TEXT NOT NULL COLLATE NOCASE,
  role_id TEXT NOT NULL REFERENCES roles(id),
  token TEXT NOT NULL UNIQUE,
  invited_by TEXT REFERENCES users(id),
  created_at TEXT NOT NULL,
  accepted_at TEXT,
  accepted_by TEXT,
  cancelled_at TEXT
);
CREATE INDEX invitations_org ON invitations (organization_id);

CREATE TABLE channels (
  id TEXT PRIMARY KEY,
  organization_id TEXT NOT NULL REFERENCES organizations(id) ON DELETE CASCADE,
  name TEXT,
  type TEXT NOT NULL CHECK (type IN ('public', 'private', 'dm', 'group_dm')),
  topic TEXT,
  description TEXT,
  icon_emoji TEXT,
  icon_image TEXT,
  is_archived INTEGER NOT NULL DEFAULT 0,
  dm_key TEXT,
  created_by TEXT REFERENCES users(id),
  created_at TEXT NOT NULL,
  last_message_at TEXT
);
CREATE INDEX channels_org ON channels (organization_id, type);
CREATE UNIQUE INDEX channels_dm_key ON channels (organization_id, dm_key) WHERE dm_key IS NOT NULL;

CREATE TABLE channel_members (
  id TEXT PRIMARY KEY,
  channel_id TEXT NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  role TEXT NOT NULL DEFAULT 'member' CHECK (role IN ('owner', 'admin', 'member')),
  is_starred INTEGER NOT NULL DEFAULT 0,
  is_muted INTEGER NOT NULL DEFAULT 0,
  notification_pref TEXT NOT NULL DEFAULT 'all',
  last_read_at TEXT NOT NULL DEFAULT '',
  last_read_id TEXT NOT NULL DEFAULT '',
  joined_at TEXT NOT NULL,
  UNIQUE (channel_id, user_id)
);
CREATE INDEX channel_members_user ON channel_members (user_id);

CREATE TABLE messages (
  id TEXT PRIMARY KEY,
  channel_id TEXT NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
  author_id TEXT NOT NULL REFERENCES users(id),
  body TEXT NOT NULL,
  created_at TEXT NOT NULL,
  edited_at TEXT,
  parent_message_id TEXT REFERENCES messages(id) ON DELETE CASCADE,
  reply_count INTEGER NOT NULL DEFAULT 0,
  thread_last_reply_at TEXT,
  is_pinned INTEGER NOT NULL DEFAULT 0,
  pinned_at TEXT,
  pinned_by TEXT,
  client_msg_id TEXT
);
CREATE INDEX messages_page ON messages (channel_id, parent_message_id, created_at, id);
CREATE INDEX messages_thread ON messages (parent_message_id, created_at, id);
CREATE INDEX messages_author ON messages (author_id, created_at);
CREATE UNIQUE INDEX messages_client_id ON messages (author_id, client_msg_id) WHERE client_msg_id IS NOT NULL;

CREATE TABLE reactions (
  message_id TEXT NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  emoji TEXT NOT NULL,
  created_at TEXT NOT NULL,
  PRIMARY KEY (message_id, emoji, user_id)
);

-- Files attached to messages; the files module stores the bytes under the data directory.
CREATE TABLE attachments (
  id TEXT PRIMARY KEY,
  message_id TEXT NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
  uploader_id TEXT NOT NULL REFERENCES users(id),
  filename TEXT NOT NULL,
  mime_type TEXT NOT NULL,
  size INTEGER NOT NULL,
  storage_path TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX attachments_message ON attachments (message_id);

-- Full-text index over message bodies and attachment names; rowid = messages.rowid.
CREATE VIRTUAL TABLE message_search USING fts5 (body, filenames, tokenize = 'unicode61 remove_diacritics 2');
CREATE TRIGGER messages_search_insert AFTER INSERT ON messages BEGIN
  INSERT INTO message_search (rowid, body, filenames) VALUES (new.rowid, new.body, '');
END;
CREATE TRIGGER messages_search_update AFTER UPDATE OF body ON messages BEGIN
  UPDATE message_search SET body = new.body WHERE rowid = new.rowid;
END;
CREATE TRIGGER messages_search_delete AFTER DELETE ON messages BEGIN
  DELETE FROM message_search WHERE rowid = old.rowid;
END;
CREATE TRIGGER attachments_search_insert AFTER INSERT ON attachments BEGIN
  UPDATE message_search SET filenames = (SELECT group_concat(filename, ' ') FROM attachments WHERE message_id = new.message_id)
    WHERE rowid = (SELECT rowid FROM messages WHERE id = new.message_id);
END;
CREATE TRIGGER attachments_search_delete AFTER DELETE ON attachments BEGIN
  UPDATE message_search SET filenames = coalesce((SELECT group_concat(filename, ' ') FROM attachments WHERE message_id = old.message_id), '')
    WHERE rowid = (SELECT rowid FROM messages WHERE id = old.message_id);
END;

CREATE TABLE notifications (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  organization_id TEXT REFERENCES organizations(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  title TEXT NOT NULL,
  body TEXT,
  channel_id TEXT,
  message_id TEXT,
  created_at TEXT NOT NULL,
  read_at TEXT
);
CREATE INDEX notifications_user ON notifications (user_id, created_at);

CREATE TABLE presence_statuses (
  user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  emoji TEXT,
  status_text TEXT,
  updated_at TEXT NOT NULL
);

CREATE TABLE push_subscriptions (
  endpoint TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  p256dh TEXT NOT NULL,
  auth TEXT NOT NULL,
  created_at TEXT NOT NULL
);

-- Slates (code sessions). The slate module keeps the document itself in its own tables.
CREATE TABLE code_sessions (
  id TEXT PRIMARY KEY,
  channel_id TEXT NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  language TEXT NOT NULL DEFAULT 'plaintext',
  status TEXT NOT NULL DEFAULT 'active',
  created_by TEXT REFERENCES users(id),
  card_message_id TEXT,
  created_at TEXT NOT NULL,
  last_active_at TEXT
);
CREATE INDEX code_sessions_channel ON code_sessions (channel_id, created_at);

CREATE TABLE settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)SQL";
}  // namespace

// Only queues the step; the tables appear when migrate() runs, so this has to be called before it.
// Modules migrate in the order of their first registration, so a module whose own step reads or
// fills these tables must register after this one. The empty last field means no code step follows
// the SQL. migrate() runs the whole script and the insert into schema_migrations in one
// transaction, so a statement that fails part way leaves neither tables nor a version record, and
// the next start tries the step again.
void registerCoreSchema(App& app) { app.db.addMigration({"core", 1, kCoreV1, {}}); }

}  // namespace zelto
