// The rules behind the settings dialogs: the status presets, what each save sends, and the name of
// the operating system the app runs on.
import type { UpdateMeArgs } from '../../core/chatApi';

export const STATUS_PRESETS = [
  { emoji: '💬', text: 'In a meeting' },
  { emoji: '🏝️', text: 'On vacation' },
  { emoji: '🎯', text: 'Focusing' },
  { emoji: '🍔', text: 'Out for lunch' },
] as const;

export const STATUS_EMOJI_MAX = 8;
export const STATUS_TEXT_MAX = 100;

/** An empty field is sent as null, so that a status of only an emoji (or only a text) stays one. */
export function statusBody(
  emoji: string,
  text: string,
): { emoji: string | null; status_text: string | null } {
  return { emoji: emoji.trim() || null, status_text: text.trim() || null };
}

/** Each field trimmed; a field that is empty after trimming clears that part of the profile. */
export function profileBody(fields: { fullName: string; title: string; phone: string }): UpdateMeArgs {
  return {
    full_name: fields.fullName.trim() || null,
    title: fields.title.trim() || null,
    phone: fields.phone.trim() || null,
  };
}

/** The system the user signs in to, as the start-at-login description names it. */
export function operatingSystemName(userAgent: string): string {
  if (/Windows/i.test(userAgent)) return 'Windows';
  if (/Mac OS X|Macintosh/i.test(userAgent)) return 'macOS';
  if (/CrOS/.test(userAgent)) return 'ChromeOS';
  if (/Linux|X11/i.test(userAgent)) return 'Linux';
  return 'your computer';
}

export function launchOnLoginDescription(userAgent: string): string {
  const system = operatingSystemName(userAgent);
  return `Start Zelto Chat when you sign in to ${system}.`;
}
