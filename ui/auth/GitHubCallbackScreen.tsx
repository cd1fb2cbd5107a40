import { useEffect, useRef, useState } from 'react';
import { Link, useLocation, useNavigate, useSearchParams } from 'react-router';
import { ROUTES } from '../../core/config';
import { github } from '../../state/sessionActions';
import { Spinner } from '../../kit/components/Spinner';
import { useAppDispatch } from '../../state/hooks';
import { toast } from '../../kit/toast';
import { AuthLayout } from './AuthLayout';
import { checkGithubCallback, type CallbackCheck } from './githubFlow';
import { destinationAfterSignIn, safeRedirect } from './redirect';
import { whileSigningIn } from './signingIn';

// The callback acts once per visit (history entry), however often the screen is drawn.
const checks = new Map<string, CallbackCheck>();

function checkOnce(visit: string, params: URLSearchParams): CallbackCheck {
  let check = checks.get(visit);
  if (!check) {
    check = checkGithubCallback(params);
    checks.set(visit, check);
  }
  return check;
}

export function GitHubCallbackScreen() {
  const [params] = useSearchParams();
  const { key: visit } = useLocation();
  const dispatch = useAppDispatch();
  const navigate = useNavigate();
  const check = checkOnce(visit, params);
  const [exchangeFailure, setFailure] = useState<string | null>(null);
  const failure = check.ok ? exchangeFailure : check.message;
  const started = useRef(false);

  useEffect(() => {
    if (!check.ok || started.current) return;
    started.current = true;
    void whileSigningIn(async () => {
      try {
        const result = await dispatch(github(check.code)).unwrap();
        toast.success('Welcome to Zelto.');
        navigate(destinationAfterSignIn(safeRedirect(check.redirect), result.requiresOnboarding), {
          replace: true,
        });
      } catch (error) {
        setFailure(typeof error === 'string' ? error : 'GitHub sign-in failed');
      }
    });
  }, [check, dispatch, navigate]);

  return (
    <AuthLayout>
      {failure ? (
        <div className="space-y-4 text-center">
          <h1 className="text-2xl font-semibold tracking-tight">Couldn't sign in</h1>
          <p className="text-sm text-muted-foreground">{failure}</p>
          <Link to={ROUTES.LOGIN} className="inline-block text-sm font-medium text-link hover:underline">
            Back to sign in
          </Link>
        </div>
      ) : (
        <div className="flex flex-col items-center gap-3 text-center">
          <Spinner size={24} className="text-link" />
          <p className="text-sm text-muted-foreground">Completing GitHub sign-in…</p>
        </div>
      )}
    </AuthLayout>
  );
}
