import type { ReactNode } from 'react';
import { Avatar } from '../../kit/pieces/Avatar';
import { ThemeToggle } from '../../kit/theme/ThemeToggle';
import { EmojiText } from '../../kit/emoji/EmojiText';

export const DEFAULT_EYEBROW = 'Realtime messaging for your team';

const SAMPLE_MESSAGES = [
  { name: 'Maya Chen', time: '9:41 AM', text: "Pushed the migration, DB's on the new schema." },
  { name: 'Leo Park', time: '9:42 AM', text: 'Nice — kicking off the chat module rollout now.' },
  { name: 'Sara Novak', time: '9:44 AM', text: '🚀 threads + reactions are live' },
];

function Showcase({ eyebrow }: { eyebrow: string }) {
  return (
    <aside
      aria-hidden
      className="relative hidden w-[46%] max-w-[42rem] shrink-0 overflow-hidden border-l bg-sidebar lg:block"
    >
      <div
        className="pointer-events-none absolute inset-0 opacity-60"
        style={{
          backgroundImage:
            'linear-gradient(to right, var(--foreground-grid) 1px, transparent 1px), linear-gradient(to bottom, var(--foreground-grid) 1px, transparent 1px)',
          backgroundSize: '2.5rem 2.5rem',
        }}
      />
      <div
        className="pointer-events-none absolute -right-32 -top-32 h-96 w-96 rounded-full blur-3xl"
        style={{ background: 'var(--primary-glow)' }}
      />
      <div className="relative flex h-full flex-col p-12">
        <img
          src="/zelto_chat_logo_light.svg"
          alt="Zelto Chat"
          className="h-6 w-auto self-start dark:hidden"
        />
        <img
          src="/zelto_chat_logo_dark.svg"
          alt="Zelto Chat"
          className="hidden h-6 w-auto self-start dark:block"
        />
        <div className="my-auto space-y-8 py-10">
          <div className="space-y-3">
            <p className="text-sm font-medium text-link">{eyebrow}</p>
            <h2 className="max-w-md text-3xl font-semibold leading-tight tracking-tight text-foreground">
              Channels, DMs, and threads — wired straight into Zelto.
            </h2>
          </div>
          <div className="max-w-md rounded-lg border bg-card shadow-sm">
            <div className="flex items-center justify-between border-b px-4 py-2.5">
              <span className="text-sm font-semibold text-foreground">#launch</span>
              <span className="font-mono text-xs text-muted-foreground">3 online</span>
            </div>
            <ul className="space-y-3 p-4">
              {SAMPLE_MESSAGES.map((message) => (
                <li key={message.time} className="flex gap-3">
                  <Avatar name={message.name} size="sm" />
                  <div className="min-w-0">
                    <div className="flex items-baseline gap-2">
                      <span className="text-[0.8125rem] font-semibold text-foreground">{message.name}</span>
                      <span className="text-[0.6875rem] text-muted-foreground">{message.time}</span>
                    </div>
                    <p className="truncate text-[0.8125rem] text-foreground">
                      <EmojiText text={message.text} size={14} />
                    </p>
                  </div>
                </li>
              ))}
            </ul>
          </div>
        </div>
        <p className="text-xs text-muted-foreground">
          Built on the same organizations and permissions as the rest of Zelto.
        </p>
      </div>
    </aside>
  );
}

/** The frame of the sign-in, registration, callback, invitation and onboarding screens. */
export function AuthLayout({
  eyebrow = DEFAULT_EYEBROW,
  children,
}: {
  eyebrow?: string;
  children: ReactNode;
}) {
  return (
    <div className="flex h-full w-full bg-background">
      <main className="relative flex min-w-0 flex-1 flex-col overflow-y-auto">
        <ThemeToggle size="sm" className="absolute right-4 top-4" />
        <div className="flex min-h-full w-full items-center justify-center px-5 py-10 sm:px-8">
          <div className="w-full max-w-sm">{children}</div>
        </div>
      </main>
      <Showcase eyebrow={eyebrow} />
    </div>
  );
}
