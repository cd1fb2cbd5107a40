// The composer's rules that need no screen: its placeholder, the file size limit and its toast, the
// local ids of chosen files, the body of a message, the typing-notice interval and the activity texts.
import { isDirectMessage, personName, slateCardTitle } from '../../core/displayNames';
import type { Channel, ChannelMember } from '../../core/records';
import type { SlateChange, SlateEditing } from '../../state/presenceSlice';

export const TYPING_NOTICE_INTERVAL_MS = 2500;
/** 25 MB per file. */
export const MAX_FILE_BYTES = 26_214_400;
export const THREAD_PLACEHOLDER = 'Reply…';
const FALLBACK_PLACEHOLDER = 'Message…';

/** The channel composer's placeholder; "Message…" until the channel (and, for a DM, its members) is known. */
export function composerPlaceholder(
  channel: Pick<Channel, 'type' | 'name'> | undefined,
  members: readonly ChannelMember[] | undefined,
  myId: string | null | undefined,
): string {
  if (!channel) return FALLBACK_PLACEHOLDER;
  if (isDirectMessage(channel)) {
    if (!members) return FALLBACK_PLACEHOLDER;
    const others = members.filter((member) => member.user_id !== myId);
    return others.length === 0
      ? 'Message yourself'
      : `Message ${others.map((m) => personName(m)).join(', ')}`;
  }
  return channel.name ? `Message #${channel.name}` : FALLBACK_PLACEHOLDER;
}

/** "25.0 MB" from 1048576 bytes on; below that whole kilobytes, rounded up ("13 KB"). */
export function fileSizeText(bytes: number): string {
  return bytes >= 1_048_576 ? `${(bytes / 1_048_576).toFixed(1)} MB` : `${Math.ceil(bytes / 1024)} KB`;
}

/** The error toast for a file over the limit, or null when the file may be sent. */
export function oversizeMessage(file: Pick<File, 'name' | 'size'>): string | null {
  return file.size > MAX_FILE_BYTES
    ? `${file.name} is ${fileSizeText(file.size)} — max file size is 25 MB.`
    : null;
}

/** A chosen file's local id: name, size, the time in ms and a random base-36 string, joined by "-". */
export function localFileId(
  file: Pick<File, 'name' | 'size'>,
  now = Date.now(),
  random = Math.random(),
): string {
  return [file.name, file.size, now, random.toString(36).slice(2)].join('-');
}

/** The body to send: the trimmed text, else the first file's name; null when there is nothing to send. */
export function messageBody(text: string, files: readonly Pick<File, 'name'>[]): string | null {
  const body = text.trim();
  if (body) return body;
  return files.length > 0 ? files[0]!.name : null;
}

/** Whether a typing notice is due: more than the interval since the last one (0: none yet). */
export function typingNoticeDue(lastSentAt: number, now: number): boolean {
  return lastSentAt === 0 || now - lastSentAt > TYPING_NOTICE_INTERVAL_MS;
}

function firstWord(name: string | null | undefined): string {
  return name?.trim().split(/\s+/)[0] ?? '';
}

function memberFirstName(members: readonly ChannelMember[] | undefined, userId: string): string {
  return firstWord(members?.find((member) => member.user_id === userId)?.full_name);
}

/** "<A> is typing", "<A> and 1 other are typing", "<A> and <n> others are typing"; null for nobody. */
export function typingText(
  typingUserIds: readonly string[] | undefined,
  members: readonly ChannelMember[] | undefined,
  myId: string | null | undefined,
): string | null {
  const names = (typingUserIds ?? [])
    .filter((id) => id !== myId)
    .map((id) => memberFirstName(members, id))
    .filter(Boolean);
  if (names.length === 0) return null;
  const [first] = names;
  const others = names.length - 1;
  if (others === 0) return `${first} is typing`;
  return `${first} and ${others} ${others === 1 ? 'other' : 'others'} are typing`;
}

export interface SlateActivity {
  sessionId: string;
  text: string;
  editing: boolean;
}

/**
 * The slate rows: others editing a slate now, then slates others changed that nobody of them is
 * editing now.
 */
export function slateActivity(
  editing: Record<string, SlateEditing> | undefined,
  changes: Record<string, SlateChange> | undefined,
  members: readonly ChannelMember[] | undefined,
  myId: string | null | undefined,
): SlateActivity[] {
  const firstName = (userId: string) => memberFirstName(members, userId) || 'Someone';
  const rows: SlateActivity[] = [];
  const editors = Object.entries(editing ?? {}).filter(([userId]) => userId !== myId);
  for (const [userId, slate] of editors) {
    rows.push({
      sessionId: slate.sessionId,
      text: `${firstName(userId)} is editing ${slateCardTitle(slate)}`,
      editing: true,
    });
  }
  const beingEdited = new Set(editors.map(([, slate]) => slate.sessionId));
  for (const change of Object.values(changes ?? {})) {
    if (change.userId === myId || beingEdited.has(change.sessionId)) continue;
    rows.push({
      sessionId: change.sessionId,
      text: `${firstName(change.userId)} made changes in ${slateCardTitle(change)}`,
      editing: false,
    });
  }
  return rows;
}
