import { useEffect, useState } from 'react';
import type { Draft } from '../../core/records';
import { listDrafts, onDraftsChanged } from '../../state/drafts';

/** The organisation's drafts, reloaded whenever one is saved or discarded. */
export function useOrgDrafts(orgId: string): Draft[] {
  const [drafts, setDrafts] = useState<Draft[]>([]);
  useEffect(() => {
    let alive = true;
    const load = () => {
      void listDrafts(orgId).then(
        (list) => alive && setDrafts(list),
        () => undefined,
      );
    };
    load();
    const stop = onDraftsChanged(load);
    return () => {
      alive = false;
      stop();
    };
  }, [orgId]);
  return drafts;
}
