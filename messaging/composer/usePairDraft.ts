// The draft of one (channel, thread) pair: read when the composer is set up for the pair, saved when it
// leaves the pair and when the page is hidden or unloaded, discarded on send. A page that is being
// unloaded may be gone before its database write lands, and a crash gives no notice at all, so every
// change is written ahead synchronously (state/drafts.ts) and the text is saved to the database a
// moment after typing pauses. A pair whose draft has not finished loading is never saved, so a slow
// read cannot overwrite the stored draft.
import { useEffect, useMemo, useRef } from 'react';
import { useLatest } from '../../kit/useLatest';
import { discardDraft, forgetDraftAhead, loadDraft, saveDraft, writeDraftAhead } from '../../state/drafts';

/** How long typing must pause before the text is saved. */
export const DRAFT_SAVE_DELAY_MS = 1000;

export interface PairDraft {
  /** The pair's current text (Markdown as last written by the editor). */
  setText: (markdown: string) => void;
  /** Empties the text and removes the stored draft (after sending). */
  discard: () => void;
}

interface PairState {
  loaded: boolean;
  /** The text as stored, so an unchanged draft is not rewritten (which would move it to the top of
   *  the drafts list just for having been looked at). */
  body: string;
  save: () => void;
}

export function usePairDraft({
  orgId,
  channelId,
  parentMessageId,
  onReset,
  onLoad,
}: {
  orgId: string;
  channelId: string;
  parentMessageId: string | null;
  /** The pair changed: start empty. */
  onReset: () => void;
  /** The pair's draft arrived and is not empty. */
  onLoad: (markdown: string) => void;
}): PairDraft {
  const text = useRef('');
  const callbacks = useLatest({ onReset, onLoad });
  const pairIds = useLatest({ orgId, channelId, parentMessageId });
  const current = useRef<PairState>({ loaded: false, body: '', save: () => undefined });
  const pending = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    let alive = true;
    const save = () => {
      if (pending.current) clearTimeout(pending.current);
      pending.current = null;
      const body = text.current.trim();
      if (!pair.loaded || body === pair.body) return;
      pair.body = body;
      void saveDraft(orgId, channelId, parentMessageId, body);
    };
    const pair: PairState = { loaded: false, body: '', save };
    current.current = pair;
    text.current = '';
    callbacks.current.onReset();
    void loadDraft(channelId, parentMessageId).then((draft) => {
      if (!alive) return;
      pair.loaded = true;
      pair.body = draft;
      if (draft) {
        text.current = draft;
        callbacks.current.onLoad(draft);
      }
    });

    const onVisibility = () => {
      if (document.visibilityState === 'hidden') save();
    };
    document.addEventListener('visibilitychange', onVisibility);
    window.addEventListener('pagehide', save);
    return () => {
      alive = false;
      document.removeEventListener('visibilitychange', onVisibility);
      window.removeEventListener('pagehide', save);
      save();
    };
  }, [callbacks, orgId, channelId, parentMessageId]);

  return useMemo<PairDraft>(
    () => ({
      setText: (markdown) => {
        text.current = markdown;
        const pair = current.current;
        if (pair.loaded) {
          const { orgId: org, channelId: channel, parentMessageId: parent } = pairIds.current;
          if (markdown.trim() === pair.body) forgetDraftAhead(channel, parent);
          else writeDraftAhead(org, channel, parent, markdown);
        }
        if (pending.current) clearTimeout(pending.current);
        pending.current = setTimeout(() => current.current.save(), DRAFT_SAVE_DELAY_MS);
      },
      discard: () => {
        if (pending.current) clearTimeout(pending.current);
        pending.current = null;
        text.current = '';
        current.current.body = '';
        void discardDraft(pairIds.current.channelId, pairIds.current.parentMessageId);
      },
    }),
    [pairIds],
  );
}
