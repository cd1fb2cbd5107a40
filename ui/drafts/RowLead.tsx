import { chatApi } from '../../core/chatApi';
import { isDirectMessage } from '../../core/displayNames';
import type { ChannelType } from '../../core/records';
import { rem } from '../../kit/cn';
import { Avatar } from '../../kit/pieces/Avatar';
import { useAppSelector } from '../../state/hooks';
import { selectMyId } from '../../state/selectors';
import { TypeGlyph } from '../views/TypeGlyph';
import { otherMembers } from '../workspace/channelListRules';
import { rowTitle } from './draftsRules';

export interface RowPlace {
  channelId: string;
  type: ChannelType | string | undefined;
  name: string | null | undefined;
  inThread: boolean;
}

/** A row's picture and title: the other person of a conversation, else the type glyph in a tile. */
export function useRowLead(orgId: string, place: RowPlace) {
  const myId = useAppSelector(selectMyId);
  const conversation = !!place.type && isDirectMessage({ type: place.type as ChannelType });
  const members =
    chatApi.useListChannelMembersQuery({ orgId, channelId: place.channelId }, { skip: !conversation }).data ??
    [];
  const others = conversation ? otherMembers(members, myId ?? undefined) : [];
  const person = others.length === 1 ? others[0]! : null;
  const picture = person ? (
    <Avatar
      name={person.full_name?.trim() || person.email || '?'}
      image={person.image}
      userId={person.user_id}
      size="md"
      showPresence
    />
  ) : (
    <span
      className="flex shrink-0 items-center justify-center rounded-md bg-muted"
      style={{ width: rem(36), height: rem(36) }}
    >
      <TypeGlyph type={place.type} />
    </span>
  );
  const title = rowTitle({ type: place.type, name: place.name, members, myId, inThread: place.inThread });
  return { picture, title };
}
