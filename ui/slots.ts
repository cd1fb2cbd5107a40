// Places that later features fill: dialogs opened from the frame, the sidebar and the channel header.
// Each opener announces a request; the dialog that owns it listens with `onSlotRequest`. Until a
// dialog is registered the request goes nowhere.

export type SlotRequest =
  | { kind: 'message-search'; orgId: string }
  | { kind: 'create-channel'; orgId: string }
  | { kind: 'new-message'; orgId: string }
  | { kind: 'channel-manager'; orgId: string; channelId: string; tab: 'about' | 'members' };

const SLOT_EVENT = 'zelto:slot-request';

export function requestSlot(request: SlotRequest): void {
  window.dispatchEvent(new CustomEvent<SlotRequest>(SLOT_EVENT, { detail: request }));
}

export function onSlotRequest(listener: (request: SlotRequest) => void): () => void {
  const handler = (event: Event) => listener((event as CustomEvent<SlotRequest>).detail);
  window.addEventListener(SLOT_EVENT, handler);
  return () => window.removeEventListener(SLOT_EVENT, handler);
}

export const openMessageSearch = (orgId: string) => requestSlot({ kind: 'message-search', orgId });
