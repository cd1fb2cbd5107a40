/* global window */
// The desktop's engine (Chromium 102) leaves the garbage of a busy stretch — a burst of messages — in
// the page's heap long after the page has settled: 30 s after 1,000 messages its renderer held twice
// its idle memory, and one full collection gave it all back. So once the heap has grown well past
// where the last collection left it, the shell collects once, when the page is idle. The engine is
// started with the collector exposed for this (see engineFlags.cpp). It is taken here, before any
// page script runs, and taken off the page's global object: no other script may stall the page with
// full collections.
(function () {
  'use strict';
  var collect = typeof window.gc === 'function' ? window.gc : null;
  // The engine makes it a binding that cannot be deleted, but can be emptied.
  try {
    delete window.gc;
  } catch {
    window.gc = undefined;
  }
  if (!collect || !performance.memory || typeof window.requestIdleCallback !== 'function') return;
  // Both the live heap and the heap the engine holds: after a burst the engine often collects the
  // garbage itself but keeps the pages it grew into, which only a full collection hands back.
  function heap() {
    return { used: performance.memory.usedJSHeapSize, held: performance.memory.totalJSHeapSize };
  }

  var CHECK_MS = 15000;
  var GROWTH_BYTES = 16 * 1024 * 1024;
  var settled = heap();
  var pending = false;

  window.setInterval(function () {
    var now = heap();
    if (pending || (now.used - settled.used < GROWTH_BYTES && now.held - settled.held < GROWTH_BYTES)) return;
    pending = true;
    window.requestIdleCallback(
      function () {
        collect();
        settled = heap();
        pending = false;
      },
      { timeout: 10000 },
    );
  }, CHECK_MS);
})();
