// The chat keys of the editor: Enter sends wherever the caret is (also in a list or a code block),
// Shift+Enter starts a new line, Escape is the owner's. While mention suggestions are open these keys
// belong to the suggestions.
import { Extension, type Editor } from '@tiptap/core';
import { PluginKey } from '@tiptap/pm/state';

/** The key of the mention suggestion plugin, so the keys below can tell whether it is open. */
export const mentionSuggestionKey = new PluginKey('mentionSuggestion');

export interface EditorKeyHandlers {
  submit: () => void;
  /** Answers whether Escape was used. */
  escape: () => boolean;
}

function suggestionOpen(editor: Editor): boolean {
  return !!(mentionSuggestionKey.getState(editor.state) as { active?: boolean } | undefined)?.active;
}

/**
 * A new line at the caret: a line break in text, a newline in code, and in a list a new item (a list
 * could not grow otherwise, since Enter sends), leaving the list from an empty item.
 */
function newLine(editor: Editor): boolean {
  const done = editor.isActive('codeBlock')
    ? editor.commands.newlineInCode()
    : editor.isActive('listItem')
      ? editor.state.selection.$from.parent.content.size === 0
        ? editor.commands.liftListItem('listItem')
        : editor.commands.splitListItem('listItem')
      : editor.commands.setHardBreak();
  // The new line may sit below the visible part of a scrolled editor once the view has updated.
  requestAnimationFrame(() => {
    if (!editor.isDestroyed) editor.commands.scrollIntoView();
  });
  return done;
}

export const ChatKeys = Extension.create<{ handlers: () => EditorKeyHandlers }>({
  name: 'chatKeys',
  priority: 1000,
  addOptions() {
    return { handlers: () => ({ submit: () => undefined, escape: () => false }) };
  },
  addKeyboardShortcuts() {
    return {
      Enter: ({ editor }) => {
        if (suggestionOpen(editor)) return false;
        this.options.handlers().submit();
        return true;
      },
      'Shift-Enter': ({ editor }) => !suggestionOpen(editor) && newLine(editor),
      Escape: ({ editor }) => !suggestionOpen(editor) && this.options.handlers().escape(),
    };
  },
});
