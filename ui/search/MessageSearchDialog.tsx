import { MessageSquareText, Search } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useNavigate } from 'react-router';
import { chatApi } from '../../core/chatApi';
import {
  authorInitialsName,
  authorName,
  DIRECT_MESSAGE_LABEL,
  isDirectMessage,
} from '../../core/displayNames';
import type { MessageHit } from '../../core/records';
import { CenteredSpinner } from '../../kit/components/Spinner';
import { Dialog, DialogContent, DialogHeader } from '../../kit/components/Dialog';
import { Avatar } from '../../kit/pieces/Avatar';
import { TypeGlyph } from '../views/TypeGlyph';
import { messagePath, plainPreview, shortDate } from '../views/viewRules';
import { MIN_QUERY_LENGTH, SEARCH_DELAY_MS, searchable } from './searchRules';

function HitRow({ hit, onChoose }: { hit: MessageHit; onChoose: (hit: MessageHit) => void }) {
  const { message } = hit;
  const inThread = !!message.parent_message_id;
  return (
    <li>
      <button
        type="button"
        onClick={() => onChoose(hit)}
        className="flex w-full gap-3 rounded px-3 py-2 text-left hover:bg-accent focus-visible:bg-accent focus-visible:outline-none"
      >
        <Avatar
          name={authorInitialsName(message)}
          image={message.author_image}
          size="sm"
          className="mt-0.5"
        />
        <span className="min-w-0 flex-1">
          <span className="flex items-center gap-1.5 text-xs text-muted-foreground">
            <span className="truncate text-sm font-bold text-foreground">{authorName(message)}</span>
            <TypeGlyph type={hit.channel_type} className="h-3.5 w-3.5" />
            <span className="truncate">
              {isDirectMessage({ type: hit.channel_type }) ? DIRECT_MESSAGE_LABEL : hit.channel_name}
            </span>
            {inThread ? (
              <span className="inline-flex shrink-0 items-center gap-1">
                <MessageSquareText className="h-3 w-3" aria-hidden />
                in a thread
              </span>
            ) : null}
            <span className="shrink-0">· {shortDate(message.created_at)}</span>
          </span>
          <span className="line-clamp-2 text-sm">{plainPreview(message.body)}</span>
        </span>
      </button>
    </li>
  );
}

function Results({
  orgId,
  query,
  onChoose,
}: {
  orgId: string;
  query: string;
  onChoose: (hit: MessageHit) => void;
}) {
  const search = chatApi.useSearchMessagesQuery({ orgId, q: query }, { skip: !searchable(query) });
  if (!searchable(query)) {
    return (
      <p className="px-4 py-8 text-center text-sm text-muted-foreground">
        Type at least {MIN_QUERY_LENGTH} characters to search.
      </p>
    );
  }
  if (search.isFetching) return <CenteredSpinner size={20} className="py-8" />;
  const hits = search.isError ? [] : (search.data ?? []);
  if (hits.length === 0 && !search.isError) {
    return (
      <p className="px-4 py-8 text-center text-sm text-muted-foreground">
        {'No messages found for “'}
        {query}
        {'”.'}
      </p>
    );
  }
  return (
    <ul className="max-h-96 overflow-y-auto p-1" aria-label="Search results">
      {hits.map((hit) => (
        <HitRow key={hit.message.id} hit={hit} onChoose={onChoose} />
      ))}
    </ul>
  );
}

/** Message search across the organisation's channels; opened by its trigger with the organisation. */
export function MessageSearchDialog({
  orgId,
  open,
  onOpenChange,
}: {
  orgId: string;
  open: boolean;
  onOpenChange: (open: boolean) => void;
}) {
  const navigate = useNavigate();
  const [text, setText] = useState('');
  const [query, setQuery] = useState('');

  useEffect(() => {
    const timer = setTimeout(() => setQuery(text.trim()), SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [text]);

  const changeOpen = (next: boolean) => {
    if (!next) {
      setText('');
      setQuery('');
    }
    onOpenChange(next);
  };

  const choose = (hit: MessageHit) => {
    changeOpen(false);
    navigate(messagePath(hit.message));
  };

  return (
    <Dialog open={open} onOpenChange={changeOpen}>
      <DialogContent closeButton={false} className="max-w-xl gap-0 overflow-hidden p-0">
        <DialogHeader
          hidden
          title="Search messages"
          description="Search message content across your channels."
        />
        <div className="flex items-center gap-2 border-b px-4">
          <Search className="h-4 w-4 shrink-0 text-muted-foreground" />
          <input
            autoFocus
            value={text}
            onChange={(event) => setText(event.target.value)}
            placeholder="Search messages…"
            aria-label="Search messages"
            className="h-12 w-full bg-transparent text-sm outline-none placeholder:text-muted-foreground"
          />
        </div>
        {open ? <Results orgId={orgId} query={query} onChoose={choose} /> : null}
      </DialogContent>
    </Dialog>
  );
}
