/* global window, document, Element */
// Drag region of the frameless window: elements marked with `data-drag-region` move the window,
// and a double press on them toggles maximize.
(function () {
  'use strict';
  var CLICKABLE_TAGS = ['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY'];
  var CLICKABLE_ROLES = ['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option'];
  var isMac = /Mac/.test(navigator.platform || '');
  var pendingToggle = null;

  function isClickable(el) {
    if (CLICKABLE_TAGS.indexOf(el.tagName) >= 0) return true;
    var editable = el.getAttribute('contenteditable');
    if (editable !== null && editable !== 'false') return true;
    var tabIndex = el.getAttribute('tabindex');
    if (tabIndex !== null && tabIndex !== '-1') return true;
    var role = el.getAttribute('role');
    return role !== null && CLICKABLE_ROLES.indexOf(role) >= 0;
  }

  function inDragRegion(event) {
    var path = event.composedPath();
    for (var i = 0; i < path.length; i++) {
      var el = path[i];
      if (!(el instanceof Element)) continue;
      var marker = el.getAttribute('data-drag-region');
      if (marker === null) {
        if (isClickable(el)) return false;
        continue;
      }
      if (marker === 'false') return false;
      if (marker === 'deep') return true;
      if (marker === '' || marker === 'true') return el === event.target;
      // Any other value: treat like the plain marker.
      return el === event.target;
    }
    return false;
  }

  function invoke(command) {
    var bridge = window.__ZELTO__;
    if (bridge) bridge.invoke(command).catch(function () {});
  }

  document.addEventListener('mousedown', function (event) {
    if (event.button !== 0 || !inDragRegion(event)) return;
    if (event.detail === 1) {
      event.preventDefault();
      event.stopImmediatePropagation();
      invoke('plugin:window|start_dragging');
    } else if (event.detail === 2) {
      if (isMac) {
        pendingToggle = { x: event.clientX, y: event.clientY };
      } else {
        invoke('plugin:window|internal_toggle_maximize');
      }
    }
  });

  document.addEventListener('mouseup', function (event) {
    if (!isMac || event.button !== 0 || event.detail !== 2) return;
    var at = pendingToggle;
    pendingToggle = null;
    if (at && at.x === event.clientX && at.y === event.clientY && inDragRegion(event)) {
      invoke('plugin:window|internal_toggle_maximize');
    }
  });
})();
