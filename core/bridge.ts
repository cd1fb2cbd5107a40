// The page side of the desktop bridge. Its presence is the one test for "running in the desktop
// shell"; every call site goes through `invoke`, which never throws into a screen unless asked to.

export interface DesktopBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Registers a page callback and answers its numeric id (event handlers, channels). */
  registerCallback?(callback: (message: unknown) => void): number;
  unregisterCallback?(id: number): void;
  label?: string;
}

declare global {
  interface Window {
    __ZELTO__?: DesktopBridge;
  }
}

export function desktopBridge(): DesktopBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__ZELTO__;
}

export function isDesktop(): boolean {
  return desktopBridge() !== undefined;
}

/** Invokes a shell command; rejects when the bridge is absent or the shell refuses or fails. */
export async function invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  const bridge = desktopBridge();
  if (!bridge) throw new Error('The desktop bridge is not available');
  return (await bridge.invoke(command, args ?? {})) as T;
}

/** Invokes a shell command and ignores any failure (most call sites must go on regardless). */
export async function invokeQuietly<T = unknown>(
  command: string,
  args?: Record<string, unknown>,
): Promise<T | undefined> {
  try {
    return await invoke<T>(command, args);
  } catch {
    return undefined;
  }
}

export const WINDOW_LABEL = 'main';

/** The shell's event for a new inner size of a window. */
export const WINDOW_RESIZED_EVENT = 'zelto://resized';

export interface BridgeEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

/**
 * Listens to a shell event addressed to this window. Answers an unlisten function; when the bridge
 * can't register listeners the answer is a no-op.
 */
export async function listen<T>(
  event: string,
  handler: (event: BridgeEvent<T>) => void,
): Promise<() => void> {
  const bridge = desktopBridge();
  if (!bridge?.registerCallback) return () => {};
  const handlerId = bridge.registerCallback((message) => handler(message as BridgeEvent<T>));
  try {
    const eventId = await invoke<number>('plugin:event|listen', {
      event,
      target: { kind: 'WebviewWindow', label: bridge.label ?? WINDOW_LABEL },
      handler: handlerId,
    });
    return () => {
      bridge.unregisterCallback?.(handlerId);
      void invokeQuietly('plugin:event|unlisten', { event, eventId });
    };
  } catch {
    bridge.unregisterCallback?.(handlerId);
    return () => {};
  }
}

/**
 * Invokes a shell command that streams messages while it runs (download progress): `onMessage`
 * receives each one until the command settles. Without a callback registry the command runs without
 * the stream.
 */
export async function invokeWithChannel<T = unknown>(
  command: string,
  args: Record<string, unknown>,
  key: string,
  onMessage: (message: unknown) => void,
): Promise<T> {
  const bridge = desktopBridge();
  if (!bridge?.registerCallback) return invoke<T>(command, args);
  const channel = bridge.registerCallback(onMessage);
  try {
    return await invoke<T>(command, { ...args, [key]: { __channel: channel } });
  } finally {
    bridge.unregisterCallback?.(channel);
  }
}
