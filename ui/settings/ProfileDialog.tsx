import { Camera } from 'lucide-react';
import { useRef, useState, type ChangeEvent, type FormEvent } from 'react';
import { chatApi } from '../../core/chatApi';
import { Button } from '../../kit/components/Button';
import { Dialog, DialogContent, DialogHeader } from '../../kit/components/Dialog';
import { Input, Label } from '../../kit/components/Input';
import { Avatar } from '../../kit/pieces/Avatar';
import { toast } from '../../kit/toast';
import { setUser } from '../../state/authSlice';
import { useAppDispatch, useAppSelector } from '../../state/hooks';
import { selectMe } from '../../state/selectors';
import { profileBody } from './settingsFormRules';

const AVATAR_TYPES = 'image/png,image/jpeg,image/gif,image/webp';

function AvatarPicker() {
  const dispatch = useAppDispatch();
  const user = useAppSelector(selectMe);
  const chooser = useRef<HTMLInputElement>(null);
  const [uploadAvatar, upload] = chatApi.useUploadAvatarMutation();

  const chosen = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    // Reset at once, so that choosing the same file again still counts as a change.
    event.target.value = '';
    if (!file) return;
    const outcome = await uploadAvatar({ file });
    if (outcome.error !== undefined || !outcome.data) {
      toast.error("Couldn't upload that image.");
      return;
    }
    dispatch(setUser(outcome.data));
    toast.success('Avatar updated.');
  };

  return (
    <div className="flex items-center gap-4">
      <button
        type="button"
        aria-label="Change avatar"
        disabled={upload.isLoading}
        onClick={() => chooser.current?.click()}
        className="group relative rounded-full focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-60"
      >
        <Avatar name={user?.full_name?.trim() || user?.email || '?'} image={user?.image} size="lg" />
        <span className="absolute inset-0 flex items-center justify-center rounded-full bg-black/0 text-white opacity-0 transition group-hover:bg-black/40 group-hover:opacity-100">
          <Camera className="h-4 w-4" />
        </span>
      </button>
      <span className="text-sm text-muted-foreground">
        {upload.isLoading ? 'Uploading…' : 'Click your photo to change it'}
      </span>
      <input
        ref={chooser}
        type="file"
        accept={AVATAR_TYPES}
        className="hidden"
        data-testid="avatar-file"
        onChange={(event) => void chosen(event)}
      />
    </div>
  );
}

function ProfileForm({ onDone }: { onDone: () => void }) {
  const dispatch = useAppDispatch();
  const user = useAppSelector(selectMe);
  const [fullName, setFullName] = useState(user?.full_name ?? '');
  const [title, setTitle] = useState(user?.title ?? '');
  const [phone, setPhone] = useState(user?.phone ?? '');
  const [updateMe, saving] = chatApi.useUpdateMeMutation();

  const save = async (event: FormEvent) => {
    event.preventDefault();
    const outcome = await updateMe(profileBody({ fullName, title, phone }));
    if (outcome.error !== undefined || !outcome.data) {
      toast.error("Couldn't update your profile.");
      return;
    }
    dispatch(setUser(outcome.data));
    onDone();
    toast.success('Profile updated.');
  };

  return (
    <form onSubmit={save} className="space-y-4">
      <AvatarPicker />
      <div className="space-y-1.5">
        <Label htmlFor="profile-name">Full name</Label>
        <Input
          id="profile-name"
          maxLength={255}
          value={fullName}
          onChange={(event) => setFullName(event.target.value)}
        />
      </div>
      <div className="space-y-1.5">
        <Label htmlFor="profile-title">Title</Label>
        <Input
          id="profile-title"
          maxLength={255}
          placeholder="e.g. Product Designer"
          value={title}
          onChange={(event) => setTitle(event.target.value)}
        />
      </div>
      <div className="space-y-1.5">
        <Label htmlFor="profile-phone">Phone</Label>
        <Input
          id="profile-phone"
          type="tel"
          maxLength={50}
          value={phone}
          onChange={(event) => setPhone(event.target.value)}
        />
      </div>
      <div className="space-y-1.5">
        <Label htmlFor="profile-email">Email</Label>
        <Input id="profile-email" disabled value={user?.email ?? ''} />
      </div>
      <div className="flex justify-end pt-2">
        <Button type="submit" disabled={saving.isLoading}>
          {saving.isLoading ? 'Saving…' : 'Save'}
        </Button>
      </div>
    </form>
  );
}

/** "Edit profile": filled from the signed-in user each time it opens. */
export function ProfileDialog({
  open,
  onOpenChange,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent>
        <DialogHeader title="Edit profile" description="Update how you appear to your team." />
        <ProfileForm onDone={() => onOpenChange(false)} />
      </DialogContent>
    </Dialog>
  );
}
