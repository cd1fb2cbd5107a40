// The mention suggestions of the editor: typing "@" opens a list of the matching people just above the
// caret. The list itself is drawn by React (MentionSuggestions); this wires it to the suggestion plugin.
import type { SuggestionProps } from '@tiptap/suggestion';
import type { MentionSuggestion } from './editorSchema';
import { mentionSuggestionKey } from './editorKeys';
import { mentionCandidates, type MentionItem } from './mentionItems';

export interface SuggestionView {
  candidates: MentionItem[];
  /** The caret's box on screen, for placing the list. */
  rect: DOMRect | null;
  choose: (item: MentionItem) => void;
}

/** Where the plugin reports to: the editor component that draws the list. */
export interface SuggestionSink {
  show: (view: SuggestionView) => void;
  hide: () => void;
  /** Arrow keys, Enter and Tab while the list is open; answers whether the key was used. */
  keyDown: (event: KeyboardEvent) => boolean;
}

export function mentionSuggestion(
  items: () => readonly MentionItem[],
  sink: () => SuggestionSink,
): MentionSuggestion {
  const view = (props: SuggestionProps<MentionItem>): SuggestionView => ({
    // Matched here rather than through the plugin's own item fetch, which answers a step later.
    candidates: mentionCandidates(items(), props.query),
    rect: props.clientRect?.() ?? null,
    choose: (item) => props.command({ id: item.id, label: item.label }),
  });
  return {
    pluginKey: mentionSuggestionKey,
    char: '@',
    items: ({ query }) => mentionCandidates(items(), query),
    render: () => ({
      onStart: (props) => sink().show(view(props)),
      onUpdate: (props) => sink().show(view(props)),
      onExit: () => sink().hide(),
      onKeyDown: ({ event }) => sink().keyDown(event),
    }),
  };
}
