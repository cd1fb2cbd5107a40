import { memo, type Ref } from 'react';
import { useNavigate } from 'react-router';
import { chatApi } from '../../core/chatApi';
import { DIRECT_MESSAGE_LABEL, isDirectMessage } from '../../core/displayNames';
import type { Message } from '../../core/records';
import { MessageRow } from '../../messaging/message/MessageRow';
import { renderMessageActions } from '../../messaging/message/MessageToolbar';
import { useAppSelector } from '../../state/hooks';
import { selectMyId } from '../../state/selectors';
import { TypeGlyph } from '../views/TypeGlyph';
import { otherMembers } from '../workspace/channelListRules';
import { channelLabel, isCompact, type PinnedSection as Section } from './pinnedRules';

/** The section title: a conversation's other members by name, a channel by its label. */
function useSectionTitle(orgId: string, section: Section): string {
  const myId = useAppSelector(selectMyId);
  const conversation = isDirectMessage({ type: section.channelType });
  const members =
    chatApi.useListChannelMembersQuery({ orgId, channelId: section.channelId }, { skip: !conversation })
      .data ?? [];
  if (!conversation)
    return channelLabel({ channel_name: section.channelName, channel_type: section.channelType });
  const names = otherMembers(members, myId ?? undefined).map((m) => m.full_name?.trim() || m.email);
  return names.length > 0 ? names.join(', ') : DIRECT_MESSAGE_LABEL;
}

/** One channel's pins under a header that stays in view while the section scrolls. */
export const PinnedSection = memo(function PinnedSection({
  orgId,
  section,
  sectionRef,
}: {
  orgId: string;
  section: Section;
  sectionRef?: Ref<HTMLElement>;
}) {
  const navigate = useNavigate();
  const myId = useAppSelector(selectMyId);
  const title = useSectionTitle(orgId, section);
  const members = chatApi.useListChannelMembersQuery({ orgId, channelId: section.channelId }).data;
  const channelPath = `/chat/${section.channelId}`;
  const openThread = (message: Message) => navigate(`${channelPath}?m=${encodeURIComponent(message.id)}`);
  const openSlate = () => navigate(channelPath);

  return (
    <section
      ref={sectionRef}
      data-channel-id={section.channelId}
      className="mx-auto w-full max-w-5xl scroll-mt-0"
    >
      <header className="sticky top-0 z-10 flex items-center gap-2 bg-background px-1 py-2 text-sm">
        <TypeGlyph type={section.channelType} />
        <button
          type="button"
          onClick={() => navigate(channelPath)}
          className="truncate font-semibold hover:underline"
        >
          {title}
        </button>
        <span className="shrink-0 text-muted-foreground">· {section.hits.length} pinned</span>
      </header>
      <div className="overflow-hidden rounded-lg border py-1">
        {section.hits.map((hit, index) => (
          <MessageRow
            key={hit.message.id}
            orgId={orgId}
            channelId={section.channelId}
            message={hit.message}
            myId={myId}
            members={members}
            compact={isCompact(section.hits[index - 1], hit)}
            onOpenThread={openThread}
            onOpenCodeSession={openSlate}
            actions={renderMessageActions}
          />
        ))}
      </div>
    </section>
  );
});
