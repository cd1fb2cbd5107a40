import { X } from 'lucide-react';
import { useNavigate } from 'react-router';
import { chatApi } from '../../core/chatApi';
import { Button } from '../../kit/components/Button';
import { useAppSelector } from '../../state/hooks';
import { selectMe } from '../../state/selectors';
import { avatarGradient, initials } from '../../kit/pieces/avatarStyle';
import { picturePath } from '../../kit/pieces/picture';
import { useIsOnline } from '../../kit/pieces/PresenceDot';
import { StatusLine } from '../../kit/pieces/StatusEmoji';
import { cn } from '../../kit/cn';
import { toast } from '../../kit/toast';

export function ProfilePanel({
  orgId,
  channelId,
  userId,
  onClose,
}: {
  orgId: string;
  channelId: string;
  userId: string;
  onClose: () => void;
}) {
  const navigate = useNavigate();
  const user = useAppSelector(selectMe);
  const members = chatApi.useListChannelMembersQuery({ orgId, channelId }).data ?? [];
  const [createDM, creation] = chatApi.useCreateDMMutation();
  const online = useIsOnline(userId);
  const isSelf = user?.id === userId;
  const member = members.find((m) => m.user_id === userId);

  const fullName = member?.full_name?.trim() || (isSelf ? user?.full_name?.trim() : '') || '';
  const email = member?.email || (isSelf ? user?.email : '') || '';
  const image = member?.image ?? (isSelf ? user?.image : null);
  const name = fullName || email || 'Unknown';
  const src = picturePath(image);

  const message = async () => {
    const outcome = await createDM({ orgId, member_ids: [userId] });
    if (outcome.error !== undefined || !outcome.data) {
      toast.error("Couldn't open that conversation.");
      return;
    }
    onClose();
    navigate(`/chat/${outcome.data.id}`);
  };

  return (
    <aside className="flex w-96 shrink-0 flex-col border-l bg-background">
      <div className="flex h-[3.25rem] shrink-0 items-center justify-between border-b px-4">
        <h2 className="text-sm font-semibold">Profile</h2>
        <Button variant="ghost" size="icon-sm" aria-label="Close profile" onClick={onClose}>
          <X className="h-4 w-4" />
        </Button>
      </div>
      <div className="flex-1 space-y-4 overflow-y-auto p-6">
        {src ? (
          <img src={src} alt={name} className="h-48 w-48 rounded-lg object-cover" />
        ) : (
          <div
            className="flex h-48 w-48 items-center justify-center rounded-lg text-5xl font-bold text-white"
            style={{ background: avatarGradient(name === 'Unknown' ? '?' : name) }}
          >
            {initials(name === 'Unknown' ? '?' : name)}
          </div>
        )}
        <div className="space-y-1.5">
          <h3 className="text-xl font-bold">
            {name}
            {isSelf ? ' (you)' : ''}
          </h3>
          <div className="flex items-center gap-2 text-sm text-muted-foreground">
            <span
              className={cn('h-2.5 w-2.5 rounded-full', online ? 'bg-success' : 'bg-muted-foreground-70')}
            />
            {online ? 'Active' : 'Away'}
          </div>
          <StatusLine userId={userId} large />
        </div>
        <Button
          variant="outline"
          className="w-full"
          disabled={creation.isLoading}
          onClick={() => void message()}
        >
          {isSelf ? 'Message yourself' : 'Message'}
        </Button>
        {email ? (
          <div className="rounded border p-3">
            <div className="text-xs font-medium text-muted-foreground">Email address</div>
            <a href={`mailto:${email}`} className="break-all text-sm text-link hover:underline">
              {email}
            </a>
          </div>
        ) : null}
      </div>
    </aside>
  );
}
