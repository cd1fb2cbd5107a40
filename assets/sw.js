/* global self, clients */
// The service worker: Web Push messages become notifications, and clicking one brings the user to
// its channel in an open window of the app (or a new one).
'use strict';

self.addEventListener('install', function () {
  self.skipWaiting();
});

self.addEventListener('activate', function (event) {
  event.waitUntil(clients.claim());
});

self.addEventListener('push', function (event) {
  if (!event.data) return;
  var message;
  try {
    message = event.data.json();
  } catch {
    return;
  }
  if (!message || typeof message !== 'object') return;
  var payload = message.payload && typeof message.payload === 'object' ? message.payload : {};
  var options = {
    body: message.body || '',
    icon: '/favicon.ico',
    data: payload,
  };
  // The latest message of a channel replaces the one before it.
  if (payload.channel_id) options.tag = 'channel-' + payload.channel_id;
  event.waitUntil(self.registration.showNotification(message.title || 'New message', options));
});

self.addEventListener('notificationclick', function (event) {
  event.notification.close();
  var data = event.notification.data || {};
  var target = data.channel_id ? '/chat/' + data.channel_id : '/chat';
  event.waitUntil(
    clients.matchAll({ type: 'window', includeUncontrolled: true }).then(function (windows) {
      var origin = self.location.origin;
      for (var i = 0; i < windows.length; i++) {
        var client = windows[i];
        if (new URL(client.url).origin === origin && 'focus' in client) {
          return client
            .navigate(target)
            .then(function (navigated) {
              return (navigated || client).focus();
            })
            .catch(function () {
              // A window this worker does not control yet cannot be navigated by it.
              return clients.openWindow(target);
            });
        }
      }
      return clients.openWindow(target);
    }),
  );
});
