import type { FormEvent } from 'react';
import { Button } from '../../kit/components/Button';
import { Input } from '../../kit/components/Input';
import { Spinner } from '../../kit/components/Spinner';

export function EmailForm({
  email,
  onEmailChange,
  onSubmit,
  sending,
  disabled,
  autoFocus,
  submitLabel,
  secondary,
}: {
  email: string;
  onEmailChange: (email: string) => void;
  onSubmit: () => void;
  sending: boolean;
  disabled: boolean;
  autoFocus: boolean;
  submitLabel: string;
  secondary?: boolean;
}) {
  const submit = (event: FormEvent) => {
    event.preventDefault();
    onSubmit();
  };
  return (
    <form onSubmit={submit} className="space-y-3">
      <Input
        type="email"
        name="email"
        aria-label="Email"
        placeholder="you@company.com"
        autoComplete="email"
        required
        autoFocus={autoFocus}
        value={email}
        onChange={(event) => onEmailChange(event.target.value)}
        disabled={sending || disabled}
        className="h-10"
      />
      <Button
        type="submit"
        size="lg"
        variant={secondary ? 'outline' : 'primary'}
        className="w-full"
        disabled={sending || disabled}
      >
        {sending ? (
          <>
            <Spinner /> Sending code…
          </>
        ) : (
          submitLabel
        )}
      </Button>
    </form>
  );
}

export function Divider({ text }: { text: string }) {
  return (
    <div className="flex items-center gap-3 text-xs text-muted-foreground">
      <span className="h-px flex-1 bg-border" />
      <span>{text}</span>
      <span className="h-px flex-1 bg-border" />
    </div>
  );
}
