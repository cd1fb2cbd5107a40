// Emoji in the editor drawn as images from the served set while the text keeps the characters: each
// sequence with an image gets an inline decoration whose background is the image and whose own glyph is
// transparent (see editor.css), so selecting, copying and the stored Markdown are unchanged.
import { Extension } from '@tiptap/core';
import type { Node as PMNode } from '@tiptap/pm/model';
import { Plugin, PluginKey } from '@tiptap/pm/state';
import { Decoration, DecorationSet } from '@tiptap/pm/view';
import { emojiImageUrl, splitEmoji } from '../../kit/emoji/emoji';

function decorationsIn(doc: PMNode): Decoration[] {
  const found: Decoration[] = [];
  doc.descendants((node, pos) => {
    if (!node.isText || !node.text) return;
    let offset = 0;
    for (const part of splitEmoji(node.text)) {
      if (typeof part === 'string') {
        offset += part.length;
        continue;
      }
      const start = pos + offset;
      offset += part.emoji.length;
      found.push(
        Decoration.inline(start, start + part.emoji.length, {
          class: 'editor-emoji',
          style: `background-image: url("${emojiImageUrl(part.key)}")`,
        }),
      );
    }
  });
  return found;
}

const key = new PluginKey<DecorationSet>('emojiImages');

export const EmojiImages = Extension.create({
  name: 'emojiImages',
  addProseMirrorPlugins() {
    return [
      new Plugin<DecorationSet>({
        key,
        state: {
          init: (_config, state) => DecorationSet.create(state.doc, decorationsIn(state.doc)),
          // Messages are short: scanning the whole text again is cheaper than tracking the changed
          // ranges, and the view redraws only the text whose decorations really changed.
          apply: (tr, set) => (tr.docChanged ? DecorationSet.create(tr.doc, decorationsIn(tr.doc)) : set),
        },
        props: {
          decorations: (state) => key.getState(state),
        },
      }),
    ];
  },
});
