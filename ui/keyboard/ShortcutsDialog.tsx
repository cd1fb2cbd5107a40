// The list of keyboard shortcuts (Ctrl/Cmd+/): moving around, writing messages and zooming, with the
// keys as this system names them (⌘ and ⌥ on a Mac).
import { Fragment } from 'react';
import { Dialog, DialogContent, DialogHeader } from '../../kit/components/Dialog';
import { isApplePlatform } from './shortcutRules';

type Keys = string[];
interface Shortcut {
  does: string;
  /** One or more key combinations ("or" between them). */
  keys: Keys[];
}

function sections(apple: boolean): { title: string; shortcuts: Shortcut[] }[] {
  const mod = apple ? '⌘' : 'Ctrl';
  const alt = apple ? '⌥' : 'Alt';
  const shift = apple ? '⇧' : 'Shift';
  return [
    {
      title: 'Moving around',
      shortcuts: [
        { does: 'Jump to a conversation', keys: [[mod, 'K']] },
        {
          does: 'Previous or next conversation',
          keys: [
            [alt, '↑'],
            [alt, '↓'],
          ],
        },
        {
          does: 'Previous or next unread conversation',
          keys: [
            [alt, shift, '↑'],
            [alt, shift, '↓'],
          ],
        },
        { does: 'Mark the open channel as read', keys: [['Esc']] },
        { does: 'Show keyboard shortcuts', keys: [[mod, '/']] },
      ],
    },
    {
      title: 'Writing messages',
      shortcuts: [
        { does: 'Send the message', keys: [['Enter']] },
        { does: 'New line', keys: [[shift, 'Enter']] },
        { does: 'Edit your last message (in an empty message box)', keys: [['↑']] },
        { does: 'Mention someone', keys: [['@']] },
        { does: 'Emoji by name', keys: [[':']] },
        { does: 'Bold', keys: [[mod, 'B']] },
        { does: 'Italic', keys: [[mod, 'I']] },
        { does: 'Underline', keys: [[mod, 'U']] },
        { does: 'Strikethrough', keys: [[mod, shift, 'S']] },
        { does: 'Code', keys: [[mod, 'E']] },
        {
          does: 'Undo or redo',
          keys: [
            [mod, 'Z'],
            [mod, shift, 'Z'],
          ],
        },
        { does: 'Leave an edit without saving', keys: [['Esc']] },
      ],
    },
    {
      title: 'Zoom',
      shortcuts: [
        { does: 'Zoom in', keys: [[mod, '+']] },
        { does: 'Zoom out', keys: [[mod, '−']] },
        { does: 'Actual size', keys: [[mod, '0']] },
      ],
    },
  ];
}

function Combination({ keys }: { keys: Keys }) {
  return (
    <span className="inline-flex items-center gap-1">
      {keys.map((key, index) => (
        <kbd
          key={index}
          className="min-w-[1.5rem] rounded border bg-muted px-1.5 py-0.5 text-center font-sans text-xs text-foreground"
        >
          {key}
        </kbd>
      ))}
    </span>
  );
}

export function ShortcutsDialog({
  open,
  onOpenChange,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}) {
  const apple = isApplePlatform();
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="max-h-[85vh] max-w-lg overflow-y-auto">
        <DialogHeader title="Keyboard shortcuts" />
        {sections(apple).map((section) => (
          <section key={section.title} aria-label={section.title}>
            <h3 className="mb-1.5 text-[0.6875rem] font-semibold uppercase tracking-wider text-muted-foreground">
              {section.title}
            </h3>
            <ul className="divide-y">
              {section.shortcuts.map((shortcut) => (
                <li key={shortcut.does} className="flex items-center justify-between gap-4 py-1.5 text-sm">
                  <span>{shortcut.does}</span>
                  <span className="flex shrink-0 items-center gap-1.5 text-xs text-muted-foreground">
                    {shortcut.keys.map((keys, index) => (
                      <Fragment key={index}>
                        {index > 0 ? 'or' : null}
                        <Combination keys={keys} />
                      </Fragment>
                    ))}
                  </span>
                </li>
              ))}
            </ul>
          </section>
        ))}
      </DialogContent>
    </Dialog>
  );
}
