// The draft of one (channel, thread) pair: read when the composer is set up for the pair, saved when it
// leaves the pair and when the page is hidden or unloaded, discarded on send. A pair whose draft has
// not finished loading is never saved, so a slow read cannot overwrite the stored draft with nothing.
import { useEffect, useMemo, useRef } from 'react';
import { useLatest } from '../../kit/useLatest';
import { discardDraft, loadDraft, saveDraft } from '../../state/drafts';

export interface PairDraft {
  /** The pair's current text (Markdown as last written by the editor). */
  setText: (markdown: string) => void;
  /** Empties the text and removes the stored draft (after sending). */
  discard: () => void;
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
  const pairIds = useLatest({ channelId, parentMessageId });
  // Per pair: whether its draft has loaded, and the text as stored (so an unchanged draft is not
  // rewritten, which would move it to the top of the drafts list just for having been looked at).
  const stored = useRef<{ loaded: boolean; body: string }>({ loaded: false, body: '' });

  useEffect(() => {
    let alive = true;
    const pair = { loaded: false, body: '' };
    stored.current = pair;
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

    const save = () => {
      const body = text.current.trim();
      if (!pair.loaded || body === pair.body) return;
      pair.body = body;
      void saveDraft(orgId, channelId, parentMessageId, body);
    };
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
      },
      discard: () => {
        text.current = '';
        stored.current.body = '';
        void discardDraft(pairIds.current.channelId, pairIds.current.parentMessageId);
      },
    }),
    [pairIds],
  );
}
