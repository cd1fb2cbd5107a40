// The signed-in user: their record, presence, Web Push subscriptions and notifications.
import { cacheTags } from '../cacheTags';
import type { Notification, PresenceStatus, PushSubscriptionInfo, User, VapidPublicKey } from '../records';
import { cleanParams } from '../transport';
import { fileForm, path, retagFromEntry, type ChatEndpointBuilder, type OrgArgs } from './base';

export interface UpdateMeArgs {
  full_name: string | null;
  title: string | null;
  phone: string | null;
}

export const userEndpoints = (build: ChatEndpointBuilder) => ({
  // Current user
  getMe: build.query<User, void>({
    query: () => '/users/me',
    providesTags: [cacheTags.me()],
  }),
  updateMe: build.mutation<User, UpdateMeArgs>({
    query: (body) => ({ url: '/users/me', method: 'PATCH', body }),
    invalidatesTags: [cacheTags.me()],
  }),
  uploadAvatar: build.mutation<User, { file: Blob }>({
    query: ({ file }) => ({ url: '/users/me/avatar', method: 'POST', body: fileForm(file) }),
    invalidatesTags: [cacheTags.me()],
  }),

  // Presence
  getMyPresenceStatus: build.query<PresenceStatus, void>({
    query: () => '/users/me/presence-status',
    providesTags: [cacheTags.presenceStatuses()],
  }),
  setMyPresenceStatus: build.mutation<unknown, { emoji: string | null; status_text: string | null }>({
    query: (body) => ({ url: '/users/me/presence-status', method: 'PUT', body }),
    invalidatesTags: [cacheTags.presenceStatuses()],
  }),
  listOnlineMembers: build.query<string[], OrgArgs>({
    query: ({ orgId }) => path`/organizations/${orgId}/chat/presence`,
  }),
  listPresenceStatuses: build.query<PresenceStatus[], OrgArgs>({
    query: ({ orgId }) => path`/organizations/${orgId}/chat/presence-statuses`,
  }),

  // Web Push
  getVapidPublicKey: build.query<VapidPublicKey, void>({
    query: () => '/push/vapid-public-key',
  }),
  subscribePush: build.mutation<unknown, PushSubscriptionInfo>({
    query: (body) => ({ url: '/users/me/push-subscriptions', method: 'POST', body }),
  }),
  unsubscribePush: build.mutation<unknown, { endpoint: string }>({
    query: ({ endpoint }) => ({
      url: '/users/me/push-subscriptions',
      method: 'DELETE',
      body: { endpoint },
    }),
  }),

  // Notifications and activity digest
  listNotifications: build.query<Notification[], { unreadOnly?: boolean } | void>({
    query: (args) => ({
      url: '/users/me/notifications',
      params: cleanParams({ unread_only: args ? args.unreadOnly : undefined }),
    }),
    providesTags: (result) => [
      ...(result ?? []).map((n) => cacheTags.notification(n.id)),
      cacheTags.notificationList(),
    ],
    onQueryStarted: retagFromEntry('listNotifications', 'after failure'),
  }),
  markNotificationRead: build.mutation<unknown, { notificationId: string }>({
    query: ({ notificationId }) => ({
      url: path`/users/me/notifications/${notificationId}/read`,
      method: 'PATCH',
    }),
    invalidatesTags: [cacheTags.notificationList()],
  }),
  markAllNotificationsRead: build.mutation<unknown, void>({
    query: () => ({ url: '/users/me/notifications/read-all', method: 'POST' }),
    invalidatesTags: [cacheTags.notificationList()],
  }),
  getActivityDigest: build.query<unknown, { periodHours?: number } | void>({
    query: (args) => ({
      url: '/users/me/digest',
      params: cleanParams({ period_hours: args ? args.periodHours : undefined }),
    }),
  }),
});
