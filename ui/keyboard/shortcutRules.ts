// The app's own keyboard shortcuts: which key press asks for which, where they may fire, and the
// conversation order that Alt+↑ / Alt+↓ walk. Plain rules, kept apart from the listeners.
import type { Channel } from '../../core/records';
import { sidebarSections } from '../workspace/channelListRules';

export type ShortcutAction = 'switcher' | 'shortcuts' | 'previous' | 'next' | 'previousUnread' | 'nextUnread';

type KeyFacts = Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey'>;

/** macOS and iOS use ⌘ where other systems use Ctrl. */
export function isApplePlatform(
  nav: Pick<Navigator, 'platform' | 'userAgent'> | undefined = globalThis.navigator,
): boolean {
  if (!nav) return false;
  return /mac|iphone|ipad|ipod/i.test(nav.platform || nav.userAgent || '');
}

/** "K" for a key press on any layout: the key itself, or for a non-Latin layout the key's place. */
function letterOf(event: KeyFacts): string {
  if (/^[a-z]$/i.test(event.key)) return event.key.toLowerCase();
  const place = /^Key([A-Z])$/.exec(event.code);
  return place ? place[1]!.toLowerCase() : '';
}

/** Which shortcut a key press asks for, if any. */
export function shortcutForKey(event: KeyFacts, apple = isApplePlatform()): ShortcutAction | null {
  // The command key on a Mac, Ctrl elsewhere; never both (Ctrl on a Mac edits text in fields).
  const command = apple ? event.metaKey && !event.ctrlKey : event.ctrlKey && !event.metaKey;
  if (command && !event.altKey) {
    if (!event.shiftKey && letterOf(event) === 'k') return 'switcher';
    // "/" needs Shift on some layouts, so Shift is allowed here.
    if (event.key === '/') return 'shortcuts';
    return null;
  }
  if (event.altKey && !event.ctrlKey && !event.metaKey) {
    if (event.key === 'ArrowUp') return event.shiftKey ? 'previousUnread' : 'previous';
    if (event.key === 'ArrowDown') return event.shiftKey ? 'nextUnread' : 'next';
  }
  return null;
}

/** An open menu or list of choices: its keys are its own. */
const OPEN_MENUS = '[role="menu"], [role="listbox"], [role="menubar"]';
const DIALOGS = '[role="dialog"], [role="alertdialog"]';
/** The slate editor (CodeMirror), whose keys include Alt+↑/↓ and Ctrl+/ for its own commands. */
const SLATE_EDITOR = '.cm-editor';
/** The message composers: the one editable place where moving between conversations is welcome. */
const COMPOSER = '[data-composer]';

function isEditable(element: Element): boolean {
  if (
    (element as HTMLElement).isContentEditable ||
    element.closest('[contenteditable=""], [contenteditable="true"]')
  )
    return true;
  const tag = element.tagName;
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if (tag !== 'INPUT') return false;
  const type = (element as HTMLInputElement).type;
  return !['button', 'checkbox', 'radio', 'submit', 'reset', 'file', 'image', 'range', 'color'].includes(
    type,
  );
}

/**
 * Whether a shortcut may fire with the focus on `target`: never while a menu, a list of choices, a
 * dialog or a popover is open, nor in the slate editor; moving between conversations and marking
 * read (Escape) also not from a field other than the composer (a message being edited in place).
 */
export function shortcutAllowed(
  action: ShortcutAction | 'markRead',
  target: Element | null,
  doc: Document = document,
): boolean {
  // An open menu, list, dialog or popover has the keyboard (and a dialog's fields with it).
  if (doc.querySelector(OPEN_MENUS) || doc.querySelector(DIALOGS)) return false;
  if (!target) return true;
  if (target.closest(SLATE_EDITOR)) return false;
  if (action === 'switcher' || action === 'shortcuts') return true;
  return !isEditable(target) || !!target.closest(COMPOSER);
}

/** Every conversation once, in the order the sidebar lists them (a starred one where it first shows). */
export function sidebarOrder(list: readonly Channel[]): Channel[] {
  const sections = sidebarSections([...list]);
  const seen = new Set<string>();
  const order: Channel[] = [];
  for (const channel of [...sections.starred, ...sections.channels, ...sections.directMessages]) {
    if (seen.has(channel.id)) continue;
    seen.add(channel.id);
    order.push(channel);
  }
  return order;
}

/**
 * The conversation a move leads to from `currentId` (none open: from before the first for "next",
 * after the last for "previous"). Plain moves stop at the ends; moves to unread ones go round, so
 * an unread conversation is always reached; the open one does not count as unread.
 */
export function conversationTarget(
  list: readonly Channel[],
  currentId: string | null | undefined,
  action: Exclude<ShortcutAction, 'switcher' | 'shortcuts'>,
): Channel | null {
  const order = sidebarOrder(list);
  if (order.length === 0) return null;
  const at = order.findIndex((channel) => channel.id === currentId);
  const step = action === 'next' || action === 'nextUnread' ? 1 : -1;
  if (action === 'next' || action === 'previous') {
    const next = at < 0 ? (step > 0 ? 0 : order.length - 1) : at + step;
    return order[next] ?? null;
  }
  const start = at < 0 ? (step > 0 ? -1 : order.length) : at;
  for (let i = 1; i <= order.length; i++) {
    const index = (((start + step * i) % order.length) + order.length) % order.length;
    const channel = order[index]!;
    if (channel.id !== currentId && channel.unread_count > 0) return channel;
  }
  return null;
}
