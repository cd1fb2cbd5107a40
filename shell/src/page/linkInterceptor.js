/* global window, document, HTMLAnchorElement */
// Links opened in a new tab (or clicked with Control or Shift) go to the system's default handler
// instead of a new window of the app.
(function () {
  'use strict';
  var SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];
  document.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var path = event.composedPath();
    var anchor = null;
    for (var i = 0; i < path.length; i++) {
      if (path[i] instanceof HTMLAnchorElement) {
        anchor = path[i];
        break;
      }
    }
    if (!anchor || !anchor.href) return;
    if (anchor.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    var url;
    try {
      url = new URL(anchor.href);
    } catch {
      return;
    }
    if (SCHEMES.indexOf(url.protocol) < 0) return;
    event.preventDefault();
    window.__ZELTO__.invoke('plugin:opener|open_url', { url: url.toString() }).catch(function () {});
  });
})();
