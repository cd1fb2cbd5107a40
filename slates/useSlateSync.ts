// The sync channel of the slate the pane shows: a fresh document and provider for every opening,
// torn down when the pane closes or shows another slate. Nothing of the text outlives the opening.
import { useEffect, useState } from 'react';
import * as Y from 'yjs';
import type { Awareness } from 'y-protocols/awareness';
import { webSocketBase } from '../core/config';
import { currentAccessToken } from '../core/sessionTokens';
import { renewAccessToken } from '../core/transport';
import {
  SlateSyncProvider,
  type SlateProblem,
  type SlateSocketFactory,
  type SlateStatus,
} from './syncProvider';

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
}

interface Opening {
  key: string;
  doc: Y.Doc;
  awareness: Awareness;
  status: SlateStatus;
  problem: SlateProblem | null;
}

export function useSlateSync(orgId: string, sessionId: string, createSocket?: SlateSocketFactory): SlateSync {
  const key = `${orgId}:${sessionId}`;
  const [opening, setOpening] = useState<Opening | null>(null);

  useEffect(() => {
    const token = currentAccessToken();
    // Without a slate or a token there is nothing to connect with: the pane stays "connecting".
    if (!sessionId || !token) return;
    const doc = new Y.Doc();
    const provider = new SlateSyncProvider(
      (current) => slateSocketUrl(orgId, sessionId, current),
      token,
      doc,
      { createSocket, renewToken: renewAccessToken },
    );
    const { awareness } = provider;
    const unsubscribe = provider.onStatus((status) =>
      setOpening({ key, doc, awareness, status, problem: provider.problem }),
    );
    provider.connect();
    return () => {
      unsubscribe();
      provider.destroy();
      doc.destroy();
    };
  }, [createSocket, key, orgId, sessionId]);

  // A torn-down opening of another slate is never handed out.
  const current = opening?.key === key ? opening : null;
  const status = current?.status ?? 'connecting';
  return {
    doc: current?.doc ?? null,
    awareness: current?.awareness ?? null,
    status,
    problem: current?.problem ?? null,
    connected: status === 'synced',
  };
}
