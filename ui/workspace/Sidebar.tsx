import { ChevronDown, ExternalLink, FileText, Pin, Plus, Search, UserPlus, Users } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { Link, NavLink, useMatch, useNavigate } from 'react-router';
import { chatApi } from '../../core/chatApi';
import { config, ROUTES } from '../../core/config';
import type { Organization } from '../../core/records';
import { setActiveOrg } from '../../state/workspaceSlice';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from '../../kit/components/DropdownMenu';
import { openExternal } from '../../core/openExternal';
import { moveFocusWithArrows } from '../../kit/arrowFocus';
import { cn } from '../../kit/cn';
import { useAppDispatch } from '../../state/hooks';
import { canInvite } from '../onboarding/inviteRules';
import { InviteDialog } from '../onboarding/InviteDialog';
import { OrgBadge } from '../../kit/pieces/OrgBadge';
import { CreateChannelDialog } from '../channels/CreateChannelDialog';
import { NewMessageDialog } from '../channels/NewMessageDialog';
import { MessageSearchDialog } from '../search/MessageSearchDialog';
import { ChannelRow } from './ChannelRow';
import { sidebarSections } from './channelListRules';
import { useOrgDrafts } from './useDrafts';

function OrgSwitcher({
  orgId,
  organizations,
  mayInvite,
  onInvite,
}: {
  orgId: string;
  organizations: Organization[];
  mayInvite: boolean;
  onInvite: () => void;
}) {
  const dispatch = useAppDispatch();
  const navigate = useNavigate();
  const active = organizations.find((org) => org.id === orgId);
  const name = active?.name ?? 'Workspace';
  return (
    <div className="flex h-14 shrink-0 items-center border-b border-sidebar-border px-2">
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <button
            type="button"
            className="flex w-full min-w-0 items-center gap-2 rounded px-2 py-1.5 text-left hover:bg-sidebar-accent focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
          >
            <OrgBadge name={active?.name ?? ''} label={name} image={active?.image} size="sm" />
            <span className="min-w-0 flex-1 truncate text-sm font-bold">{name}</span>
            <ChevronDown className="h-4 w-4 shrink-0 text-muted-foreground" />
          </button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="start" className="w-56">
          {organizations.map((org) => (
            <DropdownMenuItem key={org.id} onSelect={() => dispatch(setActiveOrg(org.id))}>
              <OrgBadge name={org.name} label={org.name} image={org.image} size="xs" />
              <span className="truncate">{org.name}</span>
            </DropdownMenuItem>
          ))}
          <DropdownMenuSeparator />
          {mayInvite ? (
            <DropdownMenuItem onSelect={onInvite}>
              <UserPlus /> Invite people
            </DropdownMenuItem>
          ) : null}
          <DropdownMenuItem onSelect={() => navigate(ROUTES.ONBOARDING)}>
            <Plus /> Create or join a workspace
          </DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
    </div>
  );
}

function NavRow({ to, icon, label, count }: { to: string; icon: ReactNode; label: string; count?: number }) {
  return (
    <NavLink
      to={to}
      end
      className={({ isActive }) =>
        cn(
          'flex h-8 items-center gap-2 rounded px-2 text-sm transition-colors [&_svg]:h-4 [&_svg]:w-4',
          isActive ? 'bg-sidebar-accent text-foreground' : 'text-foreground-70 hover:bg-accent',
        )
      }
    >
      {icon}
      <span className="truncate">{label}</span>
      {count ? <span className="ml-auto text-xs text-muted-foreground">{count}</span> : null}
    </NavLink>
  );
}

function SectionHeading({
  title,
  action,
}: {
  title: string;
  action?: { label: string; onClick: () => void };
}) {
  return (
    <div className="flex h-7 items-center justify-between px-2 pt-2">
      <h3 className="text-[0.6875rem] font-semibold uppercase tracking-wider text-muted-foreground">
        {title}
      </h3>
      {action ? (
        <button
          type="button"
          aria-label={action.label}
          title={action.label}
          onClick={action.onClick}
          className="flex h-5 w-5 items-center justify-center rounded text-muted-foreground hover:bg-accent hover:text-foreground"
        >
          <Plus className="h-3.5 w-3.5" />
        </button>
      ) : null}
    </div>
  );
}

function FooterLink({ href, icon, label }: { href: string; icon: string; label: string }) {
  return (
    <a
      href={href || undefined}
      onClick={(event) => {
        event.preventDefault();
        if (href) void openExternal(href);
      }}
      className="flex h-8 items-center gap-2 rounded px-2 text-sm text-foreground-70 transition-colors hover:bg-accent"
    >
      <img src={icon} alt="" className="h-5 w-5 rounded" />
      <span className="truncate">{label}</span>
      <ExternalLink className="ml-auto h-3.5 w-3.5 text-muted-foreground" />
    </a>
  );
}

export function Sidebar({ orgId, organizations }: { orgId: string; organizations: Organization[] }) {
  const channels = chatApi.useListMyChannelsQuery({ orgId }).data ?? [];
  const role = chatApi.useGetMyRoleQuery({ orgId }).data;
  const drafts = useOrgDrafts(orgId);
  const openChannelId = useMatch('/chat/:channelId')?.params.channelId;
  const [inviteOpen, setInviteOpen] = useState(false);
  const [searchOpen, setSearchOpen] = useState(false);
  const [createOpen, setCreateOpen] = useState(false);
  const [newMessageOpen, setNewMessageOpen] = useState(false);
  const mayInvite = canInvite(role);
  const sections = sidebarSections(channels);
  const draftChannels = new Set(drafts.map((draft) => draft.channel_id));

  const rows = (list: typeof channels, section: string) =>
    list.map((channel) => (
      <ChannelRow
        key={`${section}-${channel.id}`}
        orgId={orgId}
        channel={channel}
        hasDraft={draftChannels.has(channel.id)}
        active={channel.id === openChannelId}
      />
    ));

  return (
    <aside className="flex h-full w-60 shrink-0 flex-col border-r border-sidebar-border bg-sidebar">
      <OrgSwitcher
        orgId={orgId}
        organizations={organizations}
        mayInvite={mayInvite}
        onInvite={() => setInviteOpen(true)}
      />
      <div className="space-y-0.5 p-2">
        <button
          type="button"
          aria-label="Find a conversation"
          onClick={() => setSearchOpen(true)}
          className="mb-1.5 flex h-8 w-full items-center gap-2 rounded border bg-background px-2 text-[0.8125rem] text-muted-foreground transition-colors hover:bg-accent"
        >
          <Search className="h-3.5 w-3.5" />
          <span className="truncate">Find a conversation…</span>
        </button>
        <NavRow to="/chat/drafts" icon={<FileText />} label="Drafts & sent" count={drafts.length} />
        <NavRow to="/chat/pinned" icon={<Pin />} label="Pinned" />
        <NavRow to="/chat/directory" icon={<Users />} label="Directory" />
      </div>
      <nav
        className="min-h-0 flex-1 overflow-y-auto border-t border-sidebar-border px-2 pb-3"
        aria-label="Conversations"
        // The arrow keys walk the conversation rows; Enter opens one.
        onKeyDown={(event) => moveFocusWithArrows(event, 'a[href]')}
      >
        {sections.starred.length > 0 ? (
          <section>
            <SectionHeading title="Starred" />
            {rows(sections.starred, 'starred')}
          </section>
        ) : null}
        <section>
          <SectionHeading
            title="Channels"
            action={{ label: 'Create channel', onClick: () => setCreateOpen(true) }}
          />
          {rows(sections.channels, 'channels')}
          <Link
            to="/chat/directory?tab=channels"
            className="flex h-8 items-center gap-2 rounded px-2 text-sm text-foreground-70 hover:bg-accent"
          >
            <Search className="h-4 w-4" />
            <span>Browse all channels</span>
          </Link>
        </section>
        <section>
          <SectionHeading
            title="Direct messages"
            action={{ label: 'New message', onClick: () => setNewMessageOpen(true) }}
          />
          {rows(sections.directMessages, 'dms')}
          {mayInvite ? (
            <button
              type="button"
              onClick={() => setInviteOpen(true)}
              className="flex h-8 w-full items-center gap-2 rounded px-2 text-sm text-foreground-70 hover:bg-accent"
            >
              <UserPlus className="h-4 w-4" />
              <span>Invite people</span>
            </button>
          ) : null}
        </section>
      </nav>
      <div className="space-y-0.5 border-t border-sidebar-border p-2">
        <FooterLink href={config.WORKSPACE_URL} icon="/zelto_chat.png" label="Zelto Workspace" />
        <FooterLink href={config.PEOPLE_URL} icon="/zelto_people.png" label="ZeltoPeople" />
      </div>
      <InviteDialog orgId={orgId} open={inviteOpen} onOpenChange={setInviteOpen} />
      <MessageSearchDialog orgId={orgId} open={searchOpen} onOpenChange={setSearchOpen} />
      <CreateChannelDialog orgId={orgId} open={createOpen} onOpenChange={setCreateOpen} />
      <NewMessageDialog orgId={orgId} open={newMessageOpen} onOpenChange={setNewMessageOpen} />
    </aside>
  );
}
