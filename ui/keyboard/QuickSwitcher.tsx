// The quick switcher (Ctrl/Cmd+K): a field that finds the user's channels and conversations, people
// and public channels by name; the arrow keys choose, Enter or a click opens. A person opens the
// conversation with them (started when there is none yet); a channel the user is not in is joined.
import { Search, Users } from 'lucide-react';
import { useId, useMemo, useState, type KeyboardEvent } from 'react';
import { useNavigate } from 'react-router';
import { chatApi } from '../../core/chatApi';
import type { ChannelMember } from '../../core/records';
import { Dialog, DialogContent, DialogHeader } from '../../kit/components/Dialog';
import { cn } from '../../kit/cn';
import { Avatar } from '../../kit/pieces/Avatar';
import { ChannelIcon } from '../../kit/pieces/ChannelIcon';
import { toast } from '../../kit/toast';
import { useAppSelector } from '../../state/hooks';
import { selectMe, selectMyId } from '../../state/selectors';
import type { RootState } from '../../state/store';
import { TypeGlyph } from '../views/TypeGlyph';
import { conversationPeople, conversationRowLabel } from '../workspace/channelListRules';
import { focusComposerOfNextPage } from './focusComposer';
import { switcherEntries, type SwitcherEntry, type SwitcherSources } from './switcherRules';

const GROUP_TITLES: Record<SwitcherEntry['kind'], string> = {
  channel: 'Your channels',
  person: 'People',
  public: 'Other channels',
};

/** The cached member lists of the user's conversations (the sidebar keeps them loaded). */
function useConversationMembers(orgId: string, conversationIds: readonly string[]) {
  const key = conversationIds.join(',');
  const select = useMemo(
    () => (state: RootState) =>
      conversationIds.map(
        (channelId) => chatApi.endpoints.listChannelMembers.select({ orgId, channelId })(state).data,
      ),
    // The ids are named by their key.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [orgId, key],
  );
  const lists = useAppSelector(
    select,
    (a, b) => a.length === b.length && a.every((list, i) => list === b[i]),
  );
  return useMemo(
    () => new Map(conversationIds.map((id, index) => [id, lists[index]] as const)),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [key, lists],
  );
}

function useSwitcherSources(orgId: string): SwitcherSources {
  const me = useAppSelector(selectMe);
  const myId = useAppSelector(selectMyId);
  const myChannels = chatApi.useListMyChannelsQuery({ orgId }).data;
  const people = chatApi.useListOrgMembersQuery({ orgId }).data;
  const publicChannels = chatApi.useBrowsePublicChannelsQuery({ orgId }).data;
  const conversations = useMemo(
    () => (myChannels ?? []).filter((c) => c.type === 'dm' || c.type === 'group_dm'),
    [myChannels],
  );
  const members = useConversationMembers(
    orgId,
    conversations.map((c) => c.id),
  );
  return useMemo(() => {
    const conversationNames = new Map<string, { label: string; names: string[] }>();
    const directMessages = new Map<string, string>();
    for (const channel of conversations) {
      const list: ChannelMember[] | undefined = members.get(channel.id);
      const found = conversationPeople(list, myId ?? undefined);
      if (!found) continue;
      if (channel.type === 'dm') {
        const withWhom = found.onlyMe ? myId : found.others[0]?.user_id;
        if (withWhom && !directMessages.has(withWhom)) directMessages.set(withWhom, channel.id);
      } else {
        conversationNames.set(channel.id, {
          label: conversationRowLabel(list, me),
          names: found.others.flatMap((m) => [m.full_name ?? '', m.email ?? '']),
        });
      }
    }
    return {
      myChannels: myChannels ?? [],
      conversationNames,
      directMessages,
      people: people ?? [],
      publicChannels: publicChannels ?? [],
      myId,
    };
  }, [conversations, me, members, myChannels, myId, people, publicChannels]);
}

function EntryLead({ entry }: { entry: SwitcherEntry }) {
  if (entry.kind === 'person') {
    const { person } = entry;
    return (
      <Avatar
        name={person.full_name?.trim() || person.email || '?'}
        image={person.image}
        userId={person.user_id}
        size="xs"
        showPresence
        decorative
      />
    );
  }
  if (entry.channel.type === 'group_dm')
    return <Users aria-hidden className="h-4 w-4 text-muted-foreground" />;
  if (entry.channel.icon_image || entry.channel.icon_emoji)
    return <ChannelIcon channel={entry.channel} size={16} />;
  return <TypeGlyph type={entry.channel.type} />;
}

function Switcher({ orgId, onDone }: { orgId: string; onDone: () => void }) {
  const navigate = useNavigate();
  const myId = useAppSelector(selectMyId);
  const [text, setText] = useState('');
  const [active, setActive] = useState(0);
  const [createDM] = chatApi.useCreateDMMutation();
  const [addChannelMember] = chatApi.useAddChannelMemberMutation();
  const sources = useSwitcherSources(orgId);
  const entries = useMemo(() => switcherEntries(sources, text), [sources, text]);
  const listId = useId();
  const optionId = (index: number) => `${listId}-option-${index}`;
  const current = Math.min(active, Math.max(0, entries.length - 1));

  const go = (channelId: string) => {
    focusComposerOfNextPage();
    navigate(`/chat/${channelId}`);
  };
  const open = async (entry: SwitcherEntry) => {
    onDone();
    if (entry.kind === 'channel') {
      go(entry.id);
    } else if (entry.kind === 'person') {
      if (entry.channelId) {
        go(entry.channelId);
        return;
      }
      // The service answers an existing conversation with the same people.
      const started = await createDM({ orgId, member_ids: [entry.id] });
      if (started.error !== undefined || !started.data) toast.error("Couldn't start that conversation.");
      else go(started.data.id);
    } else {
      const joined = myId
        ? await addChannelMember({ orgId, channelId: entry.id, user_id: myId })
        : { error: 'signed out' };
      if (joined.error !== undefined) toast.error("Couldn't join that channel.");
      else go(entry.id);
    }
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    const count = entries.length;
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      if (count === 0) return;
      const next = (current + (event.key === 'ArrowDown' ? 1 : -1) + count) % count;
      setActive(next);
      document.getElementById(optionId(next))?.scrollIntoView({ block: 'nearest' });
    } else if (event.key === 'Enter') {
      event.preventDefault();
      const entry = entries[current];
      if (entry) void open(entry);
    }
  };

  const groups = (['channel', 'person', 'public'] as const)
    .map((kind) => ({
      kind,
      items: entries.flatMap((entry, index) => (entry.kind === kind ? [{ entry, index }] : [])),
    }))
    .filter((group) => group.items.length > 0);

  return (
    <>
      <div className="flex items-center gap-2 border-b px-4">
        <Search className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />
        <input
          autoFocus
          value={text}
          onChange={(event) => {
            setText(event.target.value);
            setActive(0);
          }}
          onKeyDown={onKeyDown}
          role="combobox"
          aria-expanded={entries.length > 0}
          aria-controls={listId}
          aria-autocomplete="list"
          aria-activedescendant={entries.length > 0 ? optionId(current) : undefined}
          aria-label="Jump to a conversation"
          placeholder="Jump to a channel or person…"
          className="h-12 w-full bg-transparent text-sm outline-none placeholder:text-muted-foreground"
        />
      </div>
      <div
        id={listId}
        role="listbox"
        aria-label="Conversations found"
        className="max-h-80 overflow-y-auto p-1"
        data-quick-switcher-results
      >
        {groups.map((group) => (
          <div key={group.kind} role="group" aria-labelledby={`${listId}-${group.kind}`}>
            <div
              id={`${listId}-${group.kind}`}
              className="px-2 pb-1 pt-2 text-[0.6875rem] font-semibold uppercase tracking-wider text-muted-foreground"
            >
              {GROUP_TITLES[group.kind]}
            </div>
            {group.items.map(({ entry, index }) => (
              <div
                key={`${entry.kind}-${entry.id}`}
                id={optionId(index)}
                role="option"
                aria-selected={index === current}
                // The field keeps the focus (and its caret) while the pointer chooses.
                onMouseDown={(event) => event.preventDefault()}
                onMouseMove={() => index !== current && setActive(index)}
                onClick={() => void open(entry)}
                className={cn(
                  'flex h-8 cursor-pointer items-center gap-2 rounded px-2 text-sm',
                  index === current && 'bg-accent',
                )}
              >
                <span className="flex w-5 shrink-0 justify-center">
                  <EntryLead entry={entry} />
                </span>
                <span className="min-w-0 truncate" data-entry-label>
                  {entry.label}
                </span>
                {entry.kind === 'person' && entry.person.email && entry.label !== entry.person.email ? (
                  <span className="min-w-0 truncate text-xs text-muted-foreground">{entry.person.email}</span>
                ) : null}
                {entry.kind === 'public' ? (
                  <span className="ml-auto shrink-0 text-xs text-muted-foreground">Join</span>
                ) : null}
              </div>
            ))}
          </div>
        ))}
      </div>
      {entries.length === 0 ? (
        <p className="px-4 py-6 text-center text-sm text-muted-foreground">
          {text.trim() ? 'Nothing matches that name.' : 'Type a channel or a person’s name.'}
        </p>
      ) : null}
    </>
  );
}

/** The quick switcher dialog; its field starts empty at every opening. */
export function QuickSwitcher({
  orgId,
  open,
  onOpenChange,
}: {
  orgId: string;
  open: boolean;
  onOpenChange: (open: boolean) => void;
}) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent closeButton={false} className="max-w-lg gap-0 overflow-hidden p-0">
        <DialogHeader
          hidden
          title="Jump to a conversation"
          description="Type part of a channel’s or a person’s name, choose with the arrow keys and open with Enter."
        />
        {open ? <Switcher orgId={orgId} onDone={() => onOpenChange(false)} /> : null}
      </DialogContent>
    </Dialog>
  );
}
