/* global window */
// Replaces the page's notification facility with the shell's notification module, so that the
// interface's web notifications become system notifications.
(function () {
  'use strict';
  var bridge = window.__ZELTO__;
  if (!bridge) return;
  var permission = 'default';

  // The notification goes to the system at once; nothing comes back to wait on or to close.
  function ZeltoNotification(title, options) {
    var opts = options && typeof options === 'object' ? Object.freeze(options) : {};
    var payload = Object.assign({}, opts, { title: String(title) });
    bridge.invoke('plugin:notification|notify', { options: payload }).catch(function () {});
  }
  ZeltoNotification.prototype.close = function () {};

  Object.defineProperty(ZeltoNotification, 'permission', {
    enumerable: true,
    get: function () {
      return permission;
    },
    set: function () {
      throw new Error('Readonly property');
    },
  });

  ZeltoNotification.requestPermission = function () {
    return bridge.invoke('plugin:notification|request_permission').then(function (answer) {
      permission = answer === 'prompt' || answer === 'prompt-with-rationale' ? 'default' : answer;
      return answer;
    });
  };

  Object.defineProperty(window, 'Notification', {
    value: ZeltoNotification,
    writable: false,
    configurable: true,
  });

  if (permission === 'default') {
    bridge
      .invoke('plugin:notification|is_permission_granted')
      .then(function (granted) {
        if (permission !== 'default') return;
        permission = granted === true ? 'granted' : granted === false ? 'denied' : 'default';
      })
      .catch(function () {});
  }
})();
