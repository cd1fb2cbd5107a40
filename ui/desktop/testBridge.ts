// A stand-in for the shell's bridge in unit tests: commands answer from `handlers` (a missing one
// fails as the shell does), and `emit` delivers a shell event to the page's listeners.
import type { DesktopBridge } from '../../core/bridge';

type Handler = (args: Record<string, unknown>) => unknown;

export interface TestBridge {
  calls: [string, Record<string, unknown>][];
  called(command: string): Record<string, unknown>[];
  emit(event: string, payload: unknown): void;
  /** Delivers a message to a channel the page passed as a command's argument (`{__channel: id}`). */
  send(channel: unknown, message: unknown): void;
  remove(): void;
}

export function installTestBridge(handlers: Record<string, Handler>): TestBridge {
  const callbacks = new Map<number, (message: unknown) => void>();
  const listeners = new Map<number, { event: string; handler: number }>();
  let nextId = 1;
  const calls: [string, Record<string, unknown>][] = [];
  const builtIn: Record<string, Handler> = {
    'plugin:event|listen': (args) => {
      const id = nextId++;
      listeners.set(id, { event: String(args.event), handler: Number(args.handler) });
      return id;
    },
    'plugin:event|unlisten': (args) => void listeners.delete(Number(args.eventId)),
  };
  const bridge: DesktopBridge = {
    invoke: async (command, args = {}) => {
      calls.push([command, args]);
      const handler = handlers[command] ?? builtIn[command];
      if (!handler) throw `plugin ${command.slice(7, command.indexOf('|'))} not found`;
      return handler(args);
    },
    registerCallback: (callback) => {
      const id = nextId++;
      callbacks.set(id, callback);
      return id;
    },
    unregisterCallback: (id) => void callbacks.delete(id),
    label: 'main',
  };
  window.__ZELTO__ = bridge;
  return {
    calls,
    called: (command) => calls.filter(([c]) => c === command).map(([, args]) => args),
    emit(event, payload) {
      for (const [id, listener] of listeners) {
        if (listener.event === event) callbacks.get(listener.handler)?.({ event, id, payload });
      }
    },
    send(channel, message) {
      callbacks.get(Number((channel as { __channel?: unknown } | undefined)?.__channel))?.(message);
    },
    remove: () => void delete window.__ZELTO__,
  };
}
