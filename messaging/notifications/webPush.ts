// Web Push in a plain browser: subscribing this device to the service's pushes through the
// service worker "/sw.js", and unsubscribing it again. Inside the desktop shell the shell's own
// notifications serve instead, so there Web Push counts as unsupported.
import { useEffect, useSyncExternalStore } from 'react';
import { isDesktop } from '../../core/bridge';
import { chatApi } from '../../core/chatApi';
import { useAppDispatch } from '../../state/hooks';
import type { AppDispatch } from '../../state/store';

export type PushPermission = NotificationPermission | 'unsupported';

export interface WebPushState {
  permission: PushPermission;
  isSubscribed: boolean;
  isBusy: boolean;
}

const SERVICE_WORKER = '/sw.js';

function supported(): boolean {
  return (
    !isDesktop() &&
    typeof navigator !== 'undefined' &&
    'serviceWorker' in navigator &&
    typeof window.PushManager !== 'undefined' &&
    typeof window.Notification !== 'undefined'
  );
}

function pagePermission(): PushPermission {
  return supported() ? Notification.permission : 'unsupported';
}

// One state per page.
let state: WebPushState = { permission: 'default', isSubscribed: false, isBusy: false };
let initialised = false;
const listeners = new Set<() => void>();

function update(change: Partial<WebPushState>): void {
  state = { ...state, ...change };
  for (const listener of listeners) listener();
}

function currentState(): WebPushState {
  if (!initialised) {
    initialised = true;
    state = { ...state, permission: pagePermission() };
  }
  return state;
}

/** Reads the page's notification permission again (it may have changed in the browser's settings). */
export function refreshPushPermission(): void {
  initialised = true;
  const permission = pagePermission();
  if (permission !== state.permission) update({ permission });
}

export function webPushState(): WebPushState {
  return currentState();
}

/** The key the service hands out, as the bytes the push manager takes. */
export function base64UrlToBytes(text: string): Uint8Array<ArrayBuffer> {
  const padded = text.padEnd(text.length + ((4 - (text.length % 4)) % 4), '=');
  const binary = atob(padded.replace(/-/g, '+').replace(/_/g, '/'));
  return Uint8Array.from(binary, (char) => char.charCodeAt(0));
}

/** This page's push subscription, if any; never waits for a worker that was never registered. */
async function currentSubscription(): Promise<PushSubscription | null> {
  if (!supported()) return null;
  const registration = await navigator.serviceWorker.getRegistration();
  return (await registration?.pushManager.getSubscription()) ?? null;
}

/** Tells the service where this browser's pushes go, for the signed-in session. */
function registerSubscription(dispatch: AppDispatch, subscription: PushSubscription) {
  const { endpoint, keys } = subscription.toJSON();
  return dispatch(
    chatApi.endpoints.subscribePush.initiate(
      {
        endpoint: endpoint ?? subscription.endpoint,
        keys: { p256dh: keys?.p256dh ?? '', auth: keys?.auth ?? '' },
      },
      { track: false },
    ),
  );
}

/**
 * Asks for permission and subscribes this device. Failures after the permission request reach the
 * caller; `isSubscribed` then stays false.
 */
export async function enableWebPush(dispatch: AppDispatch): Promise<void> {
  if (currentState().permission === 'unsupported') return;
  update({ isBusy: true });
  try {
    const permission = await Notification.requestPermission();
    update({ permission });
    if (permission !== 'granted') return;

    const key = await dispatch(
      chatApi.endpoints.getVapidPublicKey.initiate(undefined, { subscribe: false, forceRefetch: true }),
    );
    const publicKey = key.data?.public_key;
    if (!publicKey) return;

    if (typeof navigator.serviceWorker?.register !== 'function') {
      throw new Error('Push notifications are not supported in this browser');
    }
    await navigator.serviceWorker.register(SERVICE_WORKER);
    const registration = await navigator.serviceWorker.ready;
    const subscription =
      (await registration.pushManager.getSubscription()) ??
      (await registration.pushManager.subscribe({
        userVisibleOnly: true,
        applicationServerKey: base64UrlToBytes(publicKey),
      }));

    const sent = await registerSubscription(dispatch, subscription);
    if (sent.error !== undefined) throw new Error("Couldn't register this device for push notifications");
    update({ isSubscribed: true });
  } finally {
    update({ isBusy: false });
  }
}

/** Unsubscribes this device; the local unsubscription happens even when the service can't be told. */
export async function disableWebPush(dispatch: AppDispatch): Promise<void> {
  update({ isBusy: true });
  try {
    const subscription = await currentSubscription();
    if (subscription) {
      await dispatch(
        chatApi.endpoints.unsubscribePush.initiate({ endpoint: subscription.endpoint }, { track: false }),
      );
      await subscription.unsubscribe();
    }
  } finally {
    update({ isSubscribed: false, isBusy: false });
  }
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The page's Web Push state with its two operations; keeps `isSubscribed` true to the browser. */
export function useWebPush(): WebPushState & { enable: () => Promise<void>; disable: () => Promise<void> } {
  const dispatch = useAppDispatch();
  const current = useSyncExternalStore(subscribe, currentState);

  useEffect(refreshPushPermission, []);

  useEffect(() => {
    if (current.permission !== 'granted') return;
    let alive = true;
    currentSubscription().then(
      (subscription) => {
        if (!alive) return;
        update({ isSubscribed: subscription !== null });
        // The service ends a device's pushes with the session that registered it: a browser that
        // signed in again registers its subscription for the new session (silently; it stays as is).
        if (subscription) void registerSubscription(dispatch, subscription);
      },
      () => {},
    );
    return () => {
      alive = false;
    };
  }, [current.permission, dispatch]);

  return {
    ...current,
    enable: () => enableWebPush(dispatch),
    disable: () => disableWebPush(dispatch),
  };
}
