import { useNavigate } from 'react-router';
import { chatApi } from '../../core/chatApi';
import type { Channel } from '../../core/records';
import { toast } from '../../kit/toast';
import { useAppSelector } from '../../state/hooks';
import { selectMyId } from '../../state/selectors';
import { deletedToast, leftToast } from './channelRules';

/** Leaving and deleting a channel: the call, its toast, and the way back to "/chat". */
export function useChannelActions(orgId: string, channel: Pick<Channel, 'id' | 'name'>) {
  const navigate = useNavigate();
  const myId = useAppSelector(selectMyId);
  const [removeChannelMember] = chatApi.useRemoveChannelMemberMutation();
  const [deleteChannel] = chatApi.useDeleteChannelMutation();

  /** Answers whether the user left. */
  const leave = async (): Promise<boolean> => {
    const outcome = myId
      ? await removeChannelMember({ orgId, channelId: channel.id, userId: myId })
      : { error: 'signed out' };
    if (outcome.error !== undefined) {
      toast.error("Couldn't leave that channel.");
      return false;
    }
    toast.success(leftToast(channel));
    navigate('/chat');
    return true;
  };

  const remove = async (): Promise<void> => {
    const outcome = await deleteChannel({ orgId, channelId: channel.id });
    if (outcome.error !== undefined) {
      toast.error("Couldn't delete that channel.");
      return;
    }
    toast.success(deletedToast(channel));
    navigate('/chat');
  };

  return { leave, remove };
}
