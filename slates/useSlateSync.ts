// The sync channel of the slate the pane shows: a fresh document and provider for every opening,
// torn down when the pane closes or shows another slate. The document starts from the device's copy
// of the slate (when it was opened here before) and keeps that copy up to date.
import { useEffect, useState } from 'react';
import type * as Y from 'yjs';
import type { Awareness } from 'y-protocols/awareness';
import { webSocketBase } from '../core/config';
import { currentAccessToken } from '../core/sessionTokens';
import { renewAccessToken } from '../core/transport';
import type { SlateProblem, SlateSocketFactory, SlateStatus } from './syncProvider';
import { openSlate, readyToShow } from './slateOpening';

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
  /** Whether the document is worth drawing yet (see `readyToShow`). */
  ready: boolean;
}

interface Opening {
  key: string;
  doc: Y.Doc;
  awareness: Awareness;
  status: SlateStatus;
  problem: SlateProblem | null;
  kept: boolean;
  ready: boolean;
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
    let unsubscribe = () => {};
    const close = openSlate(
      { orgId, channelId, slateId: sessionId },
      (current) => slateSocketUrl(orgId, sessionId, current),
      token,
      { createSocket, renewToken: renewAccessToken },
      (opened) => {
        const { doc, provider, copy } = opened;
        const { awareness } = provider;
        const report = () =>
          setOpening({
            key,
            doc,
            awareness,
            status: provider.status,
            problem: provider.problem,
            kept: copy.kept,
            ready: readyToShow(opened),
          });
        const unwatchStatus = provider.onStatus(report);
        const unwatchCopy = copy.onKeptChange(report);
        unsubscribe = () => {
          unwatchStatus();
          unwatchCopy();
        };
      },
    );
    return () => {
      unsubscribe();
      close();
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
    ready: current?.ready ?? false,
  };
}
