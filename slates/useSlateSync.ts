// The sync channel of the slate the pane shows: a fresh document and provider for every opening,
// torn down when the pane closes or shows another slate. The document starts from the device's copy
// of the slate (when it was opened here before) and keeps that copy up to date.
import { useEffect, useState } from 'react';
import * as Y from 'yjs';
import type { Awareness } from 'y-protocols/awareness';
import { webSocketBase } from '../core/config';
import { currentAccessToken } from '../core/session';
import { renewAccessToken } from '../core/transport';
import {
  SlateSyncProvider,
  type SlateProblem,
  type SlateSocketFactory,
  type SlateStatus,
} from './syncProvider';
import { keepSlateCopy, loadSlateCopy } from './slateCopy';

/** The slate's socket address; the token goes in as stored, without encoding. */
export function slateSocketUrl(orgId: string, sessionId: string, token: string): string {
  return `${webSocketBase()}/api/v1/organizations/${orgId}/code-sessions/${sessionId}/ws?token=${token}`;
}

export interface SlateSync {
  /** The document of this opening; its text is the shared text "content". None until set up. */
  doc: Y.Doc | null;
  awareness: Awareness | null;
  status: SlateStatus;
  /** Why changes are not being shared, when they are not (see `SlateProblem`). */
  problem: SlateProblem | null;
  connected: boolean;
  /** Whether the changes are kept on this device while they cannot be shared. */
  kept: boolean;
}

interface Opening {
  key: string;
  doc: Y.Doc;
  awareness: Awareness;
  status: SlateStatus;
  problem: SlateProblem | null;
  kept: boolean;
}

export function useSlateSync(
  orgId: string,
  channelId: string,
  sessionId: string,
  createSocket?: SlateSocketFactory,
): SlateSync {
  const key = `${orgId}:${channelId}:${sessionId}`;
  const [opening, setOpening] = useState<Opening | null>(null);

  useEffect(() => {
    const token = currentAccessToken();
    // Without a slate or a token there is nothing to connect with: the pane stays "connecting".
    if (!sessionId || !token) return;
    const doc = new Y.Doc();
    let closed = false;
    let teardown = () => {};
    // The copy is read before the first handshake, so the service is asked only for what it lacks.
    void loadSlateCopy(sessionId).then((stored) => {
      if (closed) return;
      const copy = keepSlateCopy(doc, { orgId, channelId, slateId: sessionId }, stored);
      const provider = new SlateSyncProvider(
        (current) => slateSocketUrl(orgId, sessionId, current),
        token,
        doc,
        { createSocket, renewToken: renewAccessToken, onForbidden: () => void copy.drop() },
      );
      const { awareness } = provider;
      const report = () =>
        setOpening({
          key,
          doc,
          awareness,
          status: provider.status,
          problem: provider.problem,
          kept: copy.kept,
        });
      const unsubscribe = provider.onStatus(report);
      const unwatch = copy.onKeptChange(report);
      provider.connect();
      teardown = () => {
        unsubscribe();
        unwatch();
        copy.stop();
        provider.destroy();
      };
    });
    return () => {
      closed = true;
      teardown();
      doc.destroy();
    };
  }, [channelId, createSocket, key, orgId, sessionId]);

  // A torn-down opening of another slate is never handed out.
  const current = opening?.key === key ? opening : null;
  const status = current?.status ?? 'connecting';
  return {
    doc: current?.doc ?? null,
    awareness: current?.awareness ?? null,
    status,
    problem: current?.problem ?? null,
    connected: status === 'synced',
    kept: current?.kept ?? false,
  };
}
