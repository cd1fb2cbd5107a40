// The part of a WebSocket the realtime stream and the slate channel use (the browser's, node's `ws`,
// or the scripted one in unit tests), and the close codes the service ends them with.

/** The service refused the token: renew it and try again. */
export const CLOSE_UNAUTHORIZED = 4401;
/** The user may not open this stream (no longer a member, or the slate was deleted): stop. */
export const CLOSE_FORBIDDEN = 4403;

export const SOCKET_CONNECTING = 0;
export const SOCKET_OPEN = 1;
export const SOCKET_CLOSED = 3;

/** `Data` is what the socket sends: text frames for the realtime stream, bytes for a slate. */
export interface ServiceSocket<Data extends string | Uint8Array = string> {
  readonly readyState: number;
  binaryType?: string;
  send(data: Data): void;
  close(code?: number, reason?: string): void;
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onerror: ((event: unknown) => void) | null;
  onclose: ((event: { code?: number }) => void) | null;
}

export type ServiceSocketFactory<Data extends string | Uint8Array = string> = (
  url: string,
) => ServiceSocket<Data>;

/** The platform's WebSocket. */
export function browserSocket<Data extends string | Uint8Array>(url: string): ServiceSocket<Data> {
  return new WebSocket(url) as unknown as ServiceSocket<Data>;
}
