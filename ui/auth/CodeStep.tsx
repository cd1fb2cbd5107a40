import { OTPInput, type SlotProps } from 'input-otp';
import { ArrowLeft } from 'lucide-react';
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { Button } from '../../kit/components/Button';
import { Spinner } from '../../kit/components/Spinner';
import { cn } from '../../kit/cn';
import { toast } from '../../kit/toast';

export const CODE_LENGTH = 6;

function Cell({ char, isActive, hasFakeCaret }: SlotProps) {
  return (
    <div
      className={cn(
        'relative flex h-11 w-11 items-center justify-center rounded border border-input bg-background text-lg font-semibold text-foreground transition-shadow',
        isActive && 'ring-2 ring-ring',
      )}
    >
      {char}
      {hasFakeCaret ? <div className="absolute h-5 w-px animate-pulse bg-foreground" /> : null}
    </div>
  );
}

export interface CodeStepProps {
  heading: string;
  email: string;
  code: string;
  onCodeChange: (code: string) => void;
  verifying: boolean;
  onVerify: () => void;
  onBack: () => void;
}

/** The one-time-code step shared by sign-in and registration. */
export function CodeStep({ heading, email, code, onCodeChange, verifying, onVerify, onBack }: CodeStepProps) {
  const inputRef = useRef<HTMLInputElement>(null);
  const [, setFocusTick] = useState(0);

  // Focus when the step opens, and once more shortly after in case a transition stole it.
  useEffect(() => {
    inputRef.current?.focus();
    const timer = setTimeout(() => {
      inputRef.current?.focus();
      setFocusTick((n) => n + 1);
    }, 100);
    return () => clearTimeout(timer);
  }, []);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (code.length !== CODE_LENGTH) {
      toast.error('Enter all 6 digits.');
      return;
    }
    onVerify();
  };

  return (
    <form onSubmit={submit} className="space-y-6">
      <div className="space-y-2">
        <h1 className="text-2xl font-semibold tracking-tight">{heading}</h1>
        <p className="text-sm text-muted-foreground">
          Enter the code sent to <strong className="font-semibold text-foreground">{email}</strong>.
        </p>
      </div>
      <div className="space-y-2">
        <OTPInput
          ref={inputRef}
          maxLength={CODE_LENGTH}
          value={code}
          onChange={onCodeChange}
          disabled={verifying}
          inputMode="numeric"
          autoComplete="one-time-code"
          aria-label="One-time code"
          pasteTransformer={(pasted) => pasted.trim().slice(0, CODE_LENGTH)}
          containerClassName={cn('flex items-center gap-2', verifying && 'opacity-50')}
          render={({ slots }) => (
            <div className="flex gap-2">
              {slots.map((slot, index) => (
                <Cell key={index} {...slot} />
              ))}
            </div>
          )}
        />
        <p className="text-xs text-muted-foreground">The code expires in 5 minutes.</p>
      </div>
      <Button type="submit" size="lg" className="w-full" disabled={verifying || code.length !== CODE_LENGTH}>
        {verifying ? (
          <>
            <Spinner /> Verifying…
          </>
        ) : (
          'Verify and continue'
        )}
      </Button>
      <Button
        type="button"
        variant="ghost"
        size="sm"
        className="w-full text-muted-foreground"
        onClick={onBack}
        disabled={verifying}
      >
        <ArrowLeft className="h-4 w-4" /> Use a different email
      </Button>
    </form>
  );
}
