import { renderHook, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { chatDb } from '../../state/db';
import { loadDraft, saveDraft } from '../../state/drafts';
import { wipeCache } from '../../state/offlineCache';
import { usePairDraft } from './usePairDraft';

beforeEach(async () => {
  await wipeCache();
});

/** Waits for the database work already started: its transactions complete in the order they began. */
const settled = () => loadDraft('barrier');

function renderDraft(parentMessageId: string | null, channelId = 'c1') {
  const onReset = vi.fn();
  const onLoad = vi.fn();
  const hook = renderHook(
    ({ channel, parent }) =>
      usePairDraft({ orgId: 'o1', channelId: channel, parentMessageId: parent, onReset, onLoad }),
    { initialProps: { channel: channelId, parent: parentMessageId } },
  );
  return { ...hook, onReset, onLoad };
}

describe('drafts per channel and thread', () => {
  it('keeps each thread its own draft when the thread panel switches threads', async () => {
    await saveDraft('o1', 'c1', 't2', 'second thread draft');
    const { result, rerender, onLoad, onReset } = renderDraft('t1');
    await waitFor(() => expect(onReset).toHaveBeenCalledTimes(1));
    // t1 has no draft: nothing is put into the editor.
    await settled();
    expect(onLoad).not.toHaveBeenCalled();

    result.current.setText('  reply to the first  ');
    rerender({ channel: 'c1', parent: 't2' });
    await waitFor(() => expect(onLoad).toHaveBeenCalledWith('second thread draft'));
    expect(onReset).toHaveBeenCalledTimes(2);
    await waitFor(async () => expect(await loadDraft('c1', 't1')).toBe('reply to the first'));

    rerender({ channel: 'c1', parent: 't1' });
    await waitFor(() => expect(onLoad).toHaveBeenLastCalledWith('reply to the first'));
    // The channel's own draft is a separate one.
    expect(await loadDraft('c1')).toBe('');
  });

  it('saves when typing pauses and when the page is hidden, and sending discards', async () => {
    const { result, onReset } = renderDraft(null);
    await waitFor(() => expect(onReset).toHaveBeenCalled());
    await settled();

    result.current.setText('a first thought');
    await waitFor(async () => expect(await loadDraft('c1')).toBe('a first thought'));

    result.current.setText('half a thought');
    vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    document.dispatchEvent(new Event('visibilitychange'));
    vi.restoreAllMocks();
    await waitFor(async () => expect(await loadDraft('c1')).toBe('half a thought'));

    result.current.discard();
    await waitFor(async () => expect(await loadDraft('c1')).toBe(''));
  });

  it('never overwrites a draft that has not finished loading, nor rewrites one left unchanged', async () => {
    await saveDraft('o1', 'c1', null, 'stored text');
    const before = (await chatDb().drafts.get('c1'))!.updated_at;

    // Leaving before the read finished must not save over the stored draft.
    const early = renderDraft(null);
    early.result.current.setText('typed before the draft arrived');
    early.rerender({ channel: 'c2', parent: null });
    await settled();
    expect(await loadDraft('c1')).toBe('stored text');
    early.unmount();

    // Looked at and left as it was: the draft keeps its place in the drafts list.
    const viewed = renderDraft(null);
    await waitFor(() => expect(viewed.onLoad).toHaveBeenCalledWith('stored text'));
    viewed.result.current.setText('stored text\n');
    viewed.unmount();
    await settled();
    expect((await chatDb().drafts.get('c1'))!.updated_at).toBe(before);
  });
});
