// One opening of a slate, outside React: the document filled from the device's copy, the copy kept
// up to date, and the sync channel started once the copy is in (so the service is asked only for
// what the device lacks).
import * as Y from 'yjs';
import type { SlatePlace } from '../state/slateCopies';
import { keepSlateCopy, loadSlateCopy, type SlateCopy } from './slateCopy';
import { SlateSyncProvider, type SlateSyncOptions } from './syncProvider';

export interface SlateOpening {
  doc: Y.Doc;
  provider: SlateSyncProvider;
  copy: SlateCopy;
  /** Whether the document started from a copy on the device. */
  fromCopy: boolean;
}

/**
 * Whether the document is worth drawing: it holds the device's copy, or the service's first answer,
 * or the service cannot be reached (the slate is then edited offline from what there is). An editor
 * made from the full text is much quicker than an empty one that then takes it all in.
 */
export function readyToShow({ fromCopy, provider }: SlateOpening): boolean {
  return fromCopy || provider.status !== 'connecting';
}

/**
 * Opens the slate: `onReady` hears of the opening as soon as its document holds the device's copy
 * and its provider is connecting. Answers the teardown, which also stops an opening not ready yet.
 */
export function openSlate(
  place: SlatePlace,
  address: (token: string) => string,
  token: string,
  options: Omit<SlateSyncOptions, 'onForbidden'>,
  onReady: (opening: SlateOpening) => void,
): () => void {
  const doc = new Y.Doc();
  let closed = false;
  let teardown = () => {};
  void loadSlateCopy(place.slateId).then((stored) => {
    if (closed) return;
    let provider: SlateSyncProvider | null = null;
    const copy = keepSlateCopy(doc, place, stored, (origin) => origin !== null && origin === provider);
    // Refused for good: deleted, or no longer the user's to open; its copy goes.
    provider = new SlateSyncProvider(address, token, doc, {
      ...options,
      onForbidden: () => void copy.drop(),
    });
    const opened = provider;
    teardown = () => {
      copy.stop();
      opened.destroy();
    };
    onReady({ doc, provider: opened, copy, fromCopy: (stored?.updates.length ?? 0) > 0 });
    opened.connect();
  });
  return () => {
    closed = true;
    teardown();
    doc.destroy();
  };
}
