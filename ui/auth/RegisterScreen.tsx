import { Link, useSearchParams } from 'react-router';
import { ROUTES } from '../../core/config';
import { sendOtp, verifyOtp } from '../../state/sessionActions';
import { isDesktop } from '../../core/bridge';
import { AuthLayout } from './AuthLayout';
import { CodeStep } from './CodeStep';
import { Divider, EmailForm } from './EmailForm';
import { safeRedirect, withRedirect } from './redirect';
import { ContinueInBrowserButton } from './SignInScreen';
import { SocialButtons } from './SocialButtons';
import { useBrowserSignIn } from './useBrowserSignIn';
import { useCodeFlow } from './useCodeFlow';

export const REGISTER_EYEBROW = 'Start free — no credit card';

function SignInFooter({ redirect }: { redirect: string | null }) {
  return (
    <p className="text-center text-sm text-muted-foreground">
      Already have an account?{' '}
      <Link to={withRedirect(ROUTES.LOGIN, redirect)} className="font-medium text-link hover:underline">
        Sign in
      </Link>
    </p>
  );
}

export function RegisterScreen() {
  const [params] = useSearchParams();
  const redirect = safeRedirect(params.get('redirect'));
  const desktop = isDesktop();
  const flow = useCodeFlow({ send: sendOtp, verify: verifyOtp, successToast: 'Email verified.', redirect });
  const browser = useBrowserSignIn(redirect);

  if (desktop) {
    return (
      <AuthLayout eyebrow={REGISTER_EYEBROW}>
        <div className="space-y-6">
          <div className="space-y-2">
            <h1 className="text-2xl font-semibold tracking-tight">Create your account</h1>
            <p className="text-sm text-muted-foreground">
              We'll open your browser to finish setting up — then you're signed in here automatically.
            </p>
          </div>
          <ContinueInBrowserButton
            busy={browser.busy}
            disabled={false}
            onClick={() => void browser.start()}
          />
          <SignInFooter redirect={redirect} />
        </div>
      </AuthLayout>
    );
  }

  return (
    <AuthLayout eyebrow={REGISTER_EYEBROW}>
      {flow.step === 'code' ? (
        <CodeStep
          heading="Verify your email"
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
            <h1 className="text-2xl font-semibold tracking-tight">Create your account</h1>
            <p className="text-sm text-muted-foreground">Use your work email to join or start a workspace.</p>
          </div>
          <EmailForm
            email={flow.email}
            onEmailChange={flow.setEmail}
            onSubmit={() => void flow.sendCode()}
            sending={flow.sending}
            disabled={false}
            autoFocus
            submitLabel="Create account"
          />
          <Divider text="or" />
          <SocialButtons context="signup" redirect={redirect} disabled={flow.sending} />
          <SignInFooter redirect={redirect} />
        </div>
      )}
    </AuthLayout>
  );
}
