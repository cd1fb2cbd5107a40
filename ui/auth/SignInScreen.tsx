import { Link, useSearchParams } from 'react-router';
import { ROUTES } from '../../core/config';
import { sendLoginOtp, verifyLoginOtp } from '../../state/sessionActions';
import { Button } from '../../kit/components/Button';
import { Spinner } from '../../kit/components/Spinner';
import { isDesktop } from '../../core/bridge';
import { AuthLayout } from './AuthLayout';
import { CodeStep } from './CodeStep';
import { Divider, EmailForm } from './EmailForm';
import { safeRedirect, withRedirect } from './redirect';
import { SocialButtons } from './SocialButtons';
import { useBrowserSignIn } from './useBrowserSignIn';
import { useCodeFlow } from './useCodeFlow';

export function ContinueInBrowserButton({
  busy,
  disabled,
  onClick,
}: {
  busy: boolean;
  disabled: boolean;
  onClick: () => void;
}) {
  return (
    <Button size="lg" className="w-full" onClick={onClick} disabled={busy || disabled}>
      {busy ? (
        <>
          <Spinner /> Waiting for your browser…
        </>
      ) : (
        'Continue in browser'
      )}
    </Button>
  );
}

export function SignInScreen() {
  const [params] = useSearchParams();
  const redirect = safeRedirect(params.get('redirect'));
  const desktop = isDesktop();
  const flow = useCodeFlow({
    send: sendLoginOtp,
    verify: verifyLoginOtp,
    successToast: 'Welcome back.',
    redirect,
  });
  const browser = useBrowserSignIn(redirect);

  return (
    <AuthLayout>
      {flow.step === 'code' ? (
        <CodeStep
          heading="Check your email"
          email={flow.email}
          code={flow.code}
          onCodeChange={flow.setCode}
          verifying={flow.sending}
          onVerify={() => void flow.verifyCode()}
          onBack={flow.backToEmail}
        />
      ) : (
        <div className="space-y-6">
          <div className="space-y-2">
            <h1 className="text-2xl font-semibold tracking-tight">Sign in to Zelto Chat</h1>
            <p className="text-sm text-muted-foreground">
              Use your Zelto account — enter your email and we'll send a one-time code.
            </p>
          </div>
          {desktop ? (
            <>
              <ContinueInBrowserButton
                busy={browser.busy}
                disabled={flow.sending}
                onClick={() => void browser.start()}
              />
              <Divider text="or use your email" />
            </>
          ) : null}
          <EmailForm
            email={flow.email}
            onEmailChange={flow.setEmail}
            onSubmit={() => void flow.sendCode()}
            sending={flow.sending}
            disabled={browser.busy}
            autoFocus={!desktop}
            submitLabel="Continue with email"
            secondary={desktop}
          />
          {desktop ? null : (
            <>
              <Divider text="or" />
              <SocialButtons context="signin" redirect={redirect} disabled={flow.sending} />
            </>
          )}
          <p className="text-center text-sm text-muted-foreground">
            New to Zelto?{' '}
            <Link
              to={withRedirect(ROUTES.REGISTER, redirect)}
              className="font-medium text-link hover:underline"
            >
              Create an account
            </Link>
          </p>
        </div>
      )}
    </AuthLayout>
  );
}
