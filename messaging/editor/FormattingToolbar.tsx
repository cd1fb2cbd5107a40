// The formatting buttons above the text. Each shows whether its format is active at the caret and
// toggles it; pressing one leaves the focus in the text. "Link" opens a small form for the address.
import type { Editor } from '@tiptap/core';
import { useEditorState } from '@tiptap/react';
import {
  Bold,
  Code,
  Italic,
  Link as LinkIcon,
  List,
  ListOrdered,
  Strikethrough,
  Underline,
  type LucideIcon,
} from 'lucide-react';
import { useState, type FormEvent } from 'react';
import { Button } from '../../kit/components/Button';
import { Input } from '../../kit/components/Input';
import { Popover, PopoverContent, PopoverTrigger } from '../../kit/components/Popover';
import { Tooltip } from '../../kit/components/Tooltip';
import { cn } from '../../kit/cn';

type Format = 'bold' | 'italic' | 'underline' | 'strike' | 'orderedList' | 'bulletList' | 'code';

const toggles: Record<Format, (editor: Editor) => void> = {
  bold: (editor) => editor.chain().focus().toggleBold().run(),
  italic: (editor) => editor.chain().focus().toggleItalic().run(),
  underline: (editor) => editor.chain().focus().toggleUnderline().run(),
  strike: (editor) => editor.chain().focus().toggleStrike().run(),
  orderedList: (editor) => editor.chain().focus().toggleOrderedList().run(),
  bulletList: (editor) => editor.chain().focus().toggleBulletList().run(),
  code: (editor) => editor.chain().focus().toggleCode().run(),
};

const BEFORE_LINK: [Format, string, LucideIcon][] = [
  ['bold', 'Bold', Bold],
  ['italic', 'Italic', Italic],
  ['underline', 'Underline', Underline],
  ['strike', 'Strikethrough', Strikethrough],
];
const AFTER_LINK: [Format, string, LucideIcon][] = [
  ['orderedList', 'Numbered list', ListOrdered],
  ['bulletList', 'Bulleted list', List],
  ['code', 'Code', Code],
];

const buttonClass =
  'inline-flex h-7 w-7 items-center justify-center rounded text-muted-foreground hover:bg-accent hover:text-foreground aria-pressed:bg-accent aria-pressed:text-foreground';

/** An address without a scheme is taken as a web address ("example.com" → "https://example.com"). */
export function linkAddress(input: string): string {
  const address = input.trim();
  return !address || /^[a-z][a-z0-9+.-]*:/i.test(address) ? address : `https://${address}`;
}

function LinkForm({ editor, onDone }: { editor: Editor; onDone: () => void }) {
  const current = (editor.getAttributes('link').href as string | undefined) ?? '';
  const [value, setValue] = useState(current);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    const href = linkAddress(value);
    const chain = editor.chain().focus().extendMarkRange('link');
    if (!href) chain.unsetLink().run();
    else if (editor.state.selection.empty && !editor.isActive('link'))
      chain.insertContent({ type: 'text', text: href, marks: [{ type: 'link', attrs: { href } }] }).run();
    else chain.setLink({ href }).run();
    onDone();
  };
  return (
    <form onSubmit={submit} className="flex items-center gap-2 p-2">
      <Input
        autoFocus
        aria-label="Link address"
        placeholder="https://example.com"
        value={value}
        onChange={(event) => setValue(event.target.value)}
        className="h-8 w-56"
      />
      <Button type="submit" size="sm">
        {current ? 'Update' : 'Add'}
      </Button>
    </form>
  );
}

export function FormattingToolbar({ editor }: { editor: Editor }) {
  const active = useEditorState({
    editor,
    selector: ({ editor: e }) => ({
      bold: e.isActive('bold'),
      italic: e.isActive('italic'),
      underline: e.isActive('underline'),
      strike: e.isActive('strike'),
      link: e.isActive('link'),
      orderedList: e.isActive('orderedList'),
      bulletList: e.isActive('bulletList'),
      code: e.isActive('code'),
    }),
  });
  const [linkOpen, setLinkOpen] = useState(false);

  const toggle = ([format, label, Icon]: [Format, string, LucideIcon]) => (
    <Tooltip key={format} content={label} side="top">
      <button
        type="button"
        aria-label={label}
        aria-pressed={active[format]}
        className={buttonClass}
        onMouseDown={(event) => event.preventDefault()}
        onClick={() => toggles[format](editor)}
      >
        <Icon className="h-4 w-4" aria-hidden />
      </button>
    </Tooltip>
  );

  return (
    <div className="flex items-center gap-0.5 border-b px-2 py-1" role="toolbar" aria-label="Formatting">
      {BEFORE_LINK.map(toggle)}
      <Popover open={linkOpen} onOpenChange={setLinkOpen}>
        <Tooltip content="Link" side="top">
          <PopoverTrigger asChild>
            <button
              type="button"
              aria-label="Link"
              aria-pressed={active.link}
              className={cn(buttonClass)}
              onMouseDown={(event) => event.preventDefault()}
            >
              <LinkIcon className="h-4 w-4" aria-hidden />
            </button>
          </PopoverTrigger>
        </Tooltip>
        <PopoverContent side="top" align="start" onCloseAutoFocus={(event) => event.preventDefault()}>
          <LinkForm editor={editor} onDone={() => setLinkOpen(false)} />
        </PopoverContent>
      </Popover>
      {AFTER_LINK.map(toggle)}
    </div>
  );
}
