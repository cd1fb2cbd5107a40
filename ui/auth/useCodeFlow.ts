import { useState } from 'react';
import { useNavigate } from 'react-router';
import type { sendLoginOtp, verifyLoginOtp } from '../../state/sessionActions';
import { useAppDispatch } from '../../state/hooks';
import { toast } from '../../kit/toast';
import { destinationAfterSignIn } from './redirect';
import { whileSigningIn } from './signingIn';

/** The e-mail step and code step of sign-in and registration, with one send and one verify action. */
export function useCodeFlow({
  send,
  verify,
  successToast,
  redirect,
}: {
  send: typeof sendLoginOtp;
  verify: typeof verifyLoginOtp;
  successToast: string;
  redirect: string | null;
}) {
  const dispatch = useAppDispatch();
  const navigate = useNavigate();
  const [email, setEmail] = useState('');
  const [code, setCode] = useState('');
  const [step, setStep] = useState<'email' | 'code'>('email');
  const [sending, setSending] = useState(false);

  const sendCode = async () => {
    setSending(true);
    try {
      await dispatch(send({ email })).unwrap();
      setStep('code');
      toast.success('We sent a 6-digit code to your email.');
    } catch (failure) {
      toast.error(typeof failure === 'string' ? failure : 'Failed to send OTP');
    } finally {
      setSending(false);
    }
  };

  const verifyCode = async () => {
    setSending(true);
    try {
      await whileSigningIn(async () => {
        const result = await dispatch(verify({ email, otp: code })).unwrap();
        toast.success(successToast);
        navigate(destinationAfterSignIn(redirect, result.requiresOnboarding));
      });
    } catch (failure) {
      toast.error(typeof failure === 'string' ? failure : 'OTP verification failed');
    } finally {
      setSending(false);
    }
  };

  const backToEmail = () => {
    setCode('');
    setStep('email');
  };

  return { email, setEmail, code, setCode, step, sending, sendCode, verifyCode, backToEmail };
}
