// A WebSocket client for tests (node `ws`): collects incoming frames and lets a test await the
// next one that matches, or the close code.
import WebSocket from 'ws';

export interface TestSocket {
  ws: WebSocket;
  frames: unknown[];
  opened: Promise<void>;
  closed: Promise<{ code: number; reason: string }>;
  /** Resolves with the first frame (already received or arriving) that matches. */
  next: <T = unknown>(match: (frame: T) => boolean, timeoutMs?: number) => Promise<T>;
  close: () => Promise<void>;
}

export function openSocket(url: string, opts: { binary?: boolean } = {}): TestSocket {
  const ws = new WebSocket(url);
  if (opts.binary) ws.binaryType = 'nodebuffer';
  const frames: unknown[] = [];
  let waiters: { match: (f: unknown) => boolean; resolve: (f: unknown) => void }[] = [];
  ws.on('message', (data: Buffer, isBinary: boolean) => {
    let frame: unknown = data;
    if (!isBinary) {
      try {
        frame = JSON.parse(data.toString());
      } catch {
        frame = data.toString();
      }
    } else {
      frame = new Uint8Array(data);
    }
    frames.push(frame);
    waiters = waiters.filter((w) => (w.match(frame) ? (w.resolve(frame), false) : true));
  });
  const opened = new Promise<void>((resolve, reject) => {
    ws.once('open', () => resolve());
    ws.once('error', reject);
  });
  const closed = new Promise<{ code: number; reason: string }>((resolve) =>
    ws.once('close', (code, reason) => resolve({ code, reason: reason.toString() })),
  );
  return {
    ws,
    frames,
    opened,
    closed,
    next: <T>(match: (frame: T) => boolean, timeoutMs = 5000) =>
      new Promise<T>((resolve, reject) => {
        const found = frames.find((f) => match(f as T));
        if (found !== undefined) return resolve(found as T);
        const timer = setTimeout(() => reject(new Error('no matching frame arrived')), timeoutMs);
        waiters.push({
          match: (f) => match(f as T),
          resolve: (f) => {
            clearTimeout(timer);
            resolve(f as T);
          },
        });
      }),
    close: async () => {
      if (ws.readyState === WebSocket.CLOSED) return;
      ws.close();
      await closed;
    },
  };
}
