import { AlertCircle } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { Navigate, useNavigate, useParams } from 'react-router';
import { chatApi } from '../../core/chatApi';
import { failureText } from '../../core/failureText';
import { ROUTES } from '../../core/config';
import { setActiveOrg } from '../../state/workspaceSlice';
import { Button } from '../../kit/components/Button';
import { Spinner } from '../../kit/components/Spinner';
import { useAppDispatch, useAppSelector } from '../../state/hooks';
import { selectIsAuthenticated } from '../../state/selectors';
import { toast } from '../../kit/toast';
import { AuthLayout } from './AuthLayout';
import { withRedirect } from './redirect';

export const INVITE_EYEBROW = "You've been invited";

export function InviteScreen() {
  const { token = '' } = useParams();
  const signedIn = useAppSelector(selectIsAuthenticated);
  const dispatch = useAppDispatch();
  const navigate = useNavigate();
  const [acceptInvitation] = chatApi.useAcceptInvitationMutation();
  const [failure, setFailure] = useState<string | null>(null);
  const started = useRef(false);

  useEffect(() => {
    if (!signedIn || started.current) return;
    started.current = true;
    void acceptInvitation({ token }).then((outcome) => {
      if ('error' in outcome && outcome.error !== undefined) {
        setFailure(failureText(outcome.error, 'This invitation link is invalid or has expired.'));
        return;
      }
      const orgId = outcome.data?.organization_id;
      if (orgId) dispatch(setActiveOrg(orgId));
      toast.success("You've joined the workspace.");
      navigate(ROUTES.CHAT, { replace: true });
    });
  }, [acceptInvitation, dispatch, navigate, signedIn, token]);

  if (!signedIn)
    return <Navigate to={withRedirect(ROUTES.LOGIN, `/invite/${encodeURIComponent(token)}`)} replace />;

  return (
    <AuthLayout eyebrow={INVITE_EYEBROW}>
      {failure ? (
        <div className="flex flex-col items-center gap-4 text-center">
          <span className="flex h-12 w-12 items-center justify-center rounded-full bg-destructive-soft text-destructive">
            <AlertCircle className="h-6 w-6" />
          </span>
          <h1 className="text-xl font-semibold tracking-tight">Couldn't accept the invitation</h1>
          <p className="text-sm text-muted-foreground">{failure}</p>
          <Button size="lg" className="w-full" onClick={() => navigate(ROUTES.CHAT)}>
            Go to your workspace
          </Button>
        </div>
      ) : (
        <div className="flex flex-col items-center gap-3 text-center">
          <Spinner size={28} className="text-link" />
          <h1 className="text-xl font-semibold tracking-tight">Joining the workspace…</h1>
          <p className="text-sm text-muted-foreground">One moment while we set things up.</p>
        </div>
      )}
    </AuthLayout>
  );
}
