import { useState, type FormEvent } from 'react';
import { useNavigate } from 'react-router';
import { chatApi } from '../../core/chatApi';
import { ROUTES } from '../../core/config';
import type { Organization } from '../../core/records';
import { setActiveOrg } from '../../state/workspaceSlice';
import { AuthLayout } from '../auth/AuthLayout';
import { Button } from '../../kit/components/Button';
import { Input } from '../../kit/components/Input';
import { CenteredSpinner } from '../../kit/components/Spinner';
import { useAppDispatch } from '../../state/hooks';
import { OrgBadge } from '../../kit/pieces/OrgBadge';
import { toast } from '../../kit/toast';
import { slugFor } from './slug';

export function OnboardingScreen() {
  const dispatch = useAppDispatch();
  const navigate = useNavigate();
  const organizations = chatApi.useListOrganizationsQuery();
  const [createOrganization, creation] = chatApi.useCreateOrganizationMutation();
  const [name, setName] = useState('');
  const list = organizations.data ?? [];

  const choose = (org: Organization) => {
    dispatch(setActiveOrg(org.id));
    navigate(ROUTES.CHAT);
  };

  const create = async (event: FormEvent) => {
    event.preventDefault();
    if (!name.trim()) return;
    const outcome = await createOrganization({ name, slug: slugFor(name) });
    if (outcome.error !== undefined || !outcome.data) {
      toast.error("Couldn't create that workspace — try a different name.");
      return;
    }
    const created = outcome.data;
    dispatch(
      chatApi.util.updateQueryData('listOrganizations', undefined, (draft: Organization[]) => {
        if (!draft.some((org) => org.id === created.id)) draft.push(created);
      }),
    );
    toast.success(`${created.name} is ready.`);
    choose(created);
  };

  return (
    <AuthLayout eyebrow="One more step">
      <div className="space-y-6">
        <div className="space-y-2">
          <h1 className="text-2xl font-semibold tracking-tight">Choose a workspace</h1>
          <p className="text-sm text-muted-foreground">Pick where you'll chat, or start a new one.</p>
        </div>
        {organizations.isLoading ? (
          <CenteredSpinner size={20} className="py-6" />
        ) : list.length > 0 ? (
          <ul className="space-y-2">
            {list.map((org) => (
              <li key={org.id}>
                <button
                  type="button"
                  onClick={() => choose(org)}
                  className="flex w-full items-center gap-3 rounded border bg-card px-3 py-2.5 text-left transition-colors hover:bg-accent"
                >
                  <OrgBadge name={org.name} label={org.name} image={org.image} size="md" />
                  <span className="min-w-0">
                    <span className="block truncate text-sm font-medium text-foreground">{org.name}</span>
                    <span className="block truncate text-xs text-muted-foreground">{org.slug}</span>
                  </span>
                </button>
              </li>
            ))}
          </ul>
        ) : null}
        <form onSubmit={create} className="space-y-3 border-t pt-6">
          <label htmlFor="workspace-name" className="block text-sm font-medium">
            {list.length > 0 ? 'Or create a new workspace' : 'Create your workspace'}
          </label>
          <Input
            id="workspace-name"
            placeholder="Acme Inc."
            required
            value={name}
            onChange={(event) => setName(event.target.value)}
            disabled={creation.isLoading}
            className="h-10"
          />
          <Button type="submit" size="lg" className="w-full" disabled={creation.isLoading || !name.trim()}>
            {creation.isLoading ? 'Creating…' : 'Create workspace'}
          </Button>
        </form>
      </div>
    </AuthLayout>
  );
}
