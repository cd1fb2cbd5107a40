// Emoji by name in the editor: ":" followed by two or more letters offers the emoji whose names
// match, in a list just above the caret drawn like the mention list (EmojiSuggestions); choosing one
// puts the emoji and a space in place of what was typed. The names are the picker's, loaded with the composer:
// until they are there, and when nothing matches, no list opens and the keys keep their meaning.
import { Extension } from '@tiptap/core';
import Suggestion from '@tiptap/suggestion';
import { emojiCandidates, emojiNames, type EmojiNameMatch } from '../../kit/emoji/emojiNames';
import { emojiSuggestionKey } from './editorKeys';
import type { SuggestionSink } from './mentionSuggestion';

export interface EmojiItem extends EmojiNameMatch {
  id: string;
}

/** ":" then two letters, then letters, digits, "_", "+" or "-": what a name can be while it is typed. */
const TYPED_NAME = /^:([a-z]{2}[a-z0-9_+-]*)$/i;

let known: ReadonlyMap<string, string> | null = null;

/** The emoji offered for the text typed from the colon on (":tad"), none when it is not a name yet. */
export function emojiItemsFor(typed: string): EmojiItem[] {
  const name = TYPED_NAME.exec(typed)?.[1];
  if (!name || !known) return [];
  return emojiCandidates(known, name).map((match) => ({ ...match, id: match.name }));
}

export const EmojiSuggestion = Extension.create<{ sink: () => SuggestionSink<EmojiItem> }>({
  name: 'emojiSuggestion',
  addOptions() {
    return { sink: () => ({ show: () => undefined, hide: () => undefined, keyDown: () => false }) };
  },
  onCreate() {
    if (!known)
      void emojiNames().then(
        (names) => (known = names),
        () => undefined,
      );
  },
  addProseMirrorPlugins() {
    const sink = () => this.options.sink();
    const candidates = (query: string) => emojiItemsFor(`:${query}`);
    return [
      Suggestion<EmojiItem, EmojiItem>({
        editor: this.editor,
        pluginKey: emojiSuggestionKey,
        char: ':',
        // Open only for a name with something to offer: "10:30" or "re:" stay text.
        allow: ({ state, range }) => emojiItemsFor(state.doc.textBetween(range.from, range.to)).length > 0,
        items: ({ query }) => candidates(query),
        command: ({ editor, range, props }) => {
          // Followed by a space, as a chosen mention is: writing goes straight on.
          editor
            .chain()
            .focus()
            .insertContentAt(range, { type: 'text', text: `${props.emoji} ` })
            .run();
        },
        render: () => {
          const view = (props: {
            query: string;
            clientRect?: (() => DOMRect | null) | null;
            command: (item: EmojiItem) => void;
          }) => ({
            candidates: candidates(props.query),
            rect: props.clientRect?.() ?? null,
            choose: (item: EmojiItem) => props.command(item),
          });
          return {
            onStart: (props) => sink().show(view(props)),
            onUpdate: (props) => sink().show(view(props)),
            onExit: () => sink().hide(),
            onKeyDown: ({ event }) => sink().keyDown(event),
          };
        },
      }),
    ];
  },
});
