// Places the active organisation's realtime connection around the workspace and shares its two
// values, `connected` and `sendTyping`, with the features inside (outbox, composer).
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from 'react';
import { useLocation } from 'react-router';
import { chatApi } from '../../core/chatApi';
import { useAppDispatch, useAppSelector } from '../../state/hooks';
import { selectMyId } from '../../state/selectors';
import { RealtimeConnection, type SocketFactory } from './realtimeConnection';
import { channelIdFromPath } from './routeChannel';

export interface RealtimeValue {
  /** Whether the socket is open right now. */
  connected: boolean;
  /** Announces that the user is typing in a channel, or in a thread of it; dropped while not connected. */
  sendTyping: (channelId: string, threadId?: string | null) => void;
}

const OUTSIDE_WORKSPACE: RealtimeValue = { connected: false, sendTyping: () => {} };

const RealtimeContext = createContext<RealtimeValue>(OUTSIDE_WORKSPACE);

/** The connection's values; outside the workspace `connected` is false and `sendTyping` does nothing. */
export function useRealtime(): RealtimeValue {
  return useContext(RealtimeContext);
}

/** The user's channel ids in the organisation, sorted and joined with commas; "" until the list loads. */
function useChannelSet(orgId: string): string {
  const selectChannels = useMemo(() => chatApi.endpoints.listMyChannels.select({ orgId }), [orgId]);
  return useAppSelector((state) => {
    const channels = selectChannels(state).data;
    return channels
      ? channels
          .map((c) => c.id)
          .sort()
          .join(',')
      : '';
  });
}

export interface RealtimeProviderProps {
  orgId: string;
  children: ReactNode;
  /** How sockets are made (tests); the platform's WebSocket by default. */
  createSocket?: SocketFactory;
}

export function RealtimeProvider({ orgId, children, createSocket }: RealtimeProviderProps) {
  const dispatch = useAppDispatch();
  const userId = useAppSelector(selectMyId);
  const channelSet = useChannelSet(orgId);
  const { pathname } = useLocation();

  // Tracked continuously; the handling reads it when each event arrives.
  const currentChannel = useRef<string | null>(channelIdFromPath(pathname));
  useLayoutEffect(() => {
    currentChannel.current = channelIdFromPath(pathname);
  }, [pathname]);

  const [connected, setConnected] = useState(false);
  const connection = useRef<RealtimeConnection | null>(null);

  useEffect(() => {
    if (!orgId) return;
    const live = new RealtimeConnection({
      dispatch,
      orgId,
      userId,
      channelIds: channelSet ? channelSet.split(',') : [],
      currentChannelId: () => currentChannel.current,
      onConnectedChange: setConnected,
      createSocket,
    });
    connection.current = live;
    return () => {
      live.teardown();
      if (connection.current === live) connection.current = null;
    };
  }, [dispatch, orgId, userId, channelSet, createSocket]);

  const sendTyping = useCallback((channelId: string, threadId?: string | null) => {
    connection.current?.sendTyping(channelId, threadId);
  }, []);

  const value = useMemo(() => ({ connected, sendTyping }), [connected, sendTyping]);
  return <RealtimeContext.Provider value={value}>{children}</RealtimeContext.Provider>;
}
