import type { ReactNode } from 'react';
import { PageHeaderTools } from '../workspace/PageHeaderTools';

/** The 56 px header of the directory, pinned and drafts views. */
export function ViewHeader({ icon, title }: { icon: ReactNode; title: string }) {
  return (
    <header className="flex h-14 shrink-0 items-center gap-2 border-b px-4 [&>svg]:h-4 [&>svg]:w-4">
      {icon}
      <h1 className="text-[0.9375rem] font-semibold">{title}</h1>
      <div className="ml-auto">
        <PageHeaderTools />
      </div>
    </header>
  );
}
