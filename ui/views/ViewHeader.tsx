import type { ReactNode } from 'react';
import { PageHeaderTools } from '../workspace/PageHeaderTools';

/** The 56 px header of the directory, pinned and drafts views. */
export function ViewHeader({ orgId, icon, title }: { orgId: string; icon: ReactNode; title: string }) {
  return (
    <header className="flex h-14 shrink-0 items-center gap-2 border-b px-4 [&>svg]:h-4 [&>svg]:w-4">
      {icon}
      <h1 className="text-[0.9375rem] font-semibold">{title}</h1>
      <div className="ml-auto">
        <PageHeaderTools orgId={orgId} />
      </div>
    </header>
  );
}

/** A glyph, a heading and a sentence where a view has nothing to show. */
export function EmptyState({ icon, title, text }: { icon: ReactNode; title: string; text?: string }) {
  return (
    <div className="flex flex-1 flex-col items-center justify-center gap-2 p-8 text-center">
      <span className="mb-1 flex h-12 w-12 items-center justify-center rounded-full bg-muted text-muted-foreground [&_svg]:h-6 [&_svg]:w-6">
        {icon}
      </span>
      <h2 className="text-base font-semibold">{title}</h2>
      {text ? <p className="max-w-md text-sm text-muted-foreground">{text}</p> : null}
    </div>
  );
}
