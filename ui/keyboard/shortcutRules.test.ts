// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { channel } from '../../state/testFixtures';
import { conversationTarget, shortcutAllowed, shortcutForKey, sidebarOrder } from './shortcutRules';

const press = (
  key: string,
  mods: Partial<Record<'ctrl' | 'meta' | 'alt' | 'shift', boolean>> = {},
  code = '',
) => ({
  key,
  code,
  ctrlKey: !!mods.ctrl,
  metaKey: !!mods.meta,
  altKey: !!mods.alt,
  shiftKey: !!mods.shift,
});

describe('which key press asks for which shortcut', () => {
  it.each([
    ['Ctrl+K', press('k', { ctrl: true }), false, 'switcher'],
    ['Ctrl+K with Caps Lock', press('K', { ctrl: true }), false, 'switcher'],
    ['Ctrl+K on a Cyrillic layout', press('л', { ctrl: true }, 'KeyK'), false, 'switcher'],
    ['⌘K on a Mac', press('k', { meta: true }), true, 'switcher'],
    ['Ctrl+K on a Mac edits text', press('k', { ctrl: true }), true, null],
    ['⌘K elsewhere is not ours', press('k', { meta: true }), false, null],
    ['Ctrl+Shift+K', press('K', { ctrl: true, shift: true }), false, null],
    ['Ctrl+/', press('/', { ctrl: true }), false, 'shortcuts'],
    [
      'Ctrl+Shift+7 where "/" needs Shift',
      press('/', { ctrl: true, shift: true }, 'Digit7'),
      false,
      'shortcuts',
    ],
    ['⌘/ on a Mac', press('/', { meta: true }), true, 'shortcuts'],
    ['Alt+↑', press('ArrowUp', { alt: true }), false, 'previous'],
    ['Alt+↓', press('ArrowDown', { alt: true }), false, 'next'],
    ['Alt+Shift+↑', press('ArrowUp', { alt: true, shift: true }), false, 'previousUnread'],
    ['⌥⇧↓ on a Mac', press('ArrowDown', { alt: true, shift: true }), true, 'nextUnread'],
    [
      'Ctrl+Alt+↓ (a system key on some desktops)',
      press('ArrowDown', { alt: true, ctrl: true }),
      false,
      null,
    ],
    ['plain ↑', press('ArrowUp'), false, null],
    ['plain K', press('k'), false, null],
  ])('%s', (_name, event, apple, action) => {
    expect(shortcutForKey(event, apple)).toBe(action);
  });
});

describe('where shortcuts may fire', () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });
  const place = (html: string) => {
    document.body.innerHTML = html;
    return document.querySelector('[data-target]');
  };
  it.each([
    ['a plain page', '<button data-target>x</button>', { switcher: true, next: true, markRead: true }],
    [
      'the composer',
      '<div data-composer="channel"><div contenteditable="true" data-target></div></div>',
      { switcher: true, next: true, markRead: true },
    ],
    [
      'a message being edited in place',
      '<div data-message-editor><div contenteditable="true" data-target></div></div>',
      { switcher: true, next: false, markRead: false },
    ],
    ['a field on the page', '<input data-target>', { switcher: true, next: false, markRead: false }],
    [
      'the slate editor',
      '<div class="cm-editor"><div contenteditable="true" data-target></div></div>',
      { switcher: false, next: false, markRead: false },
    ],
    [
      'a dialog’s field',
      '<div role="dialog"><input data-target></div>',
      { switcher: false, next: false, markRead: false },
    ],
    [
      'an open menu',
      '<div role="menu"><div role="menuitem" tabindex="-1" data-target>x</div></div>',
      { switcher: false, next: false, markRead: false },
    ],
    [
      'open suggestions in the composer',
      '<div data-composer="channel"><div contenteditable="true" data-target></div></div><div role="listbox"></div>',
      { switcher: false, next: false, markRead: false },
    ],
  ] as const)('%s', (_name, html, expected) => {
    const target = place(html);
    expect({
      switcher: shortcutAllowed('switcher', target),
      next: shortcutAllowed('next', target),
      markRead: shortcutAllowed('markRead', target),
    }).toEqual(expected);
  });
});

describe('moving between conversations', () => {
  // The sidebar: Starred (s1, a starred DM), Channels (a, s1, b), Direct messages (d1, d2, sdm).
  const list = [
    channel('a'),
    channel('s1', 'org1', { is_starred: true }),
    channel('d1', 'org1', { type: 'dm', unread_count: 2 }),
    channel('b', 'org1', { unread_count: 1 }),
    channel('old', 'org1', { is_archived: true, unread_count: 5 }),
    channel('d2', 'org1', { type: 'dm' }),
    channel('sdm', 'org1', { type: 'dm', is_starred: true }),
  ];

  it('walks every conversation once, in the sidebar’s order, starred ones first', () => {
    expect(sidebarOrder(list).map((c) => c.id)).toEqual(['s1', 'sdm', 'a', 'b', 'd1', 'd2']);
  });

  it.each([
    ['next', 'a', 'b'],
    ['previous', 'a', 'sdm'],
    ['next from the last stops there', 'd2', null],
    ['previous from the first stops there', 's1', null],
    ['next with none open starts at the top', null, 's1'],
    ['previous with none open starts at the bottom', null, 'd2'],
    ['nextUnread', 's1', 'b'],
    ['nextUnread goes round', 'd2', 'b'],
    ['previousUnread', 'd1', 'b'],
    ['previousUnread goes round', 'a', 'd1'],
    ['nextUnread skips archived channels', 'b', 'd1'],
  ] as const)('%s from %s', (name, from, to) => {
    const action = name.split(' ')[0] as 'next' | 'previous' | 'nextUnread' | 'previousUnread';
    expect(conversationTarget(list, from, action)?.id ?? null).toBe(to);
  });

  it('finds no unread conversation but the open one', () => {
    const one = [channel('a', 'org1', { unread_count: 3 }), channel('b')];
    expect(conversationTarget(one, 'a', 'nextUnread')).toBeNull();
    expect(conversationTarget(one, 'b', 'previousUnread')?.id).toBe('a');
  });
});
