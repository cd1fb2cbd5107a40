// The page side of the desktop bridge, installed before any script of the page runs. The shell
// fills in the per-launch key, the window label and the stored credentials; the Qt WebChannel
// client (qwebchannel.js) is inlined in front of this file inside the same closure.
/* global window, QWebChannel, __ZELTO_KEY__, __ZELTO_LABEL__, __ZELTO_CREDENTIALS__ */
'use strict';

var KEY = __ZELTO_KEY__;
var LABEL = __ZELTO_LABEL__;
var CREDENTIALS = __ZELTO_CREDENTIALS__;

var callbacks = new Map();
var pending = new Map();
var queue = [];
var native = null;
// Random start: a message meant for the previous page can never reach a callback of this one.
var nextCallbackId = 1 + Math.floor(Math.random() * 1e9);
var nextCallId = 1;

function registerCallback(fn, once) {
  var id = nextCallbackId++;
  callbacks.set(id, { fn: fn, once: !!once });
  return id;
}

function unregisterCallback(id) {
  callbacks.delete(id);
}

function Channel(onmessage) {
  this.onmessage = typeof onmessage === 'function' ? onmessage : function () {};
  this.id = registerCallback(deliverTo.bind(null, this));
}

function deliverTo(channel, message) {
  channel.onmessage(message);
}
Channel.prototype.toJSON = function () {
  return { __channel: this.id };
};

// Byte arrays travel as plain arrays of numbers; everything else as JSON.
function replacer(_key, value) {
  if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
  if (ArrayBuffer.isView(value) && !(value instanceof DataView)) return Array.from(value);
  return value;
}

function send(command, json, id) {
  native.invoke(KEY, command, json, id);
}

function invoke(command, args) {
  return new Promise(function (resolve, reject) {
    var json;
    try {
      json = JSON.stringify(args === undefined || args === null ? {} : args, replacer);
    } catch (error) {
      reject(String(error && error.message ? error.message : error));
      return;
    }
    var id = nextCallId++;
    pending.set(id, { resolve: resolve, reject: reject });
    if (native) send(String(command), json, id);
    else queue.push([String(command), json, id]);
  });
}

function connect(attempt) {
  var transport = window.qt && window.qt.webChannelTransport;
  if (!transport) {
    // The transport appears with the document in some engine versions; try again shortly.
    if (attempt < 200) setTimeout(connect, 5, attempt + 1);
    return;
  }
  new QWebChannel(transport, function (channel) {
    var bridge = channel.objects.zeltoBridge;
    bridge.settled.connect(function (id, ok, json) {
      var call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      var value = null;
      try {
        value = json === '' ? null : JSON.parse(json);
      } catch {
        value = json;
      }
      if (ok) call.resolve(value);
      else call.reject(value);
    });
    bridge.callback.connect(function (id, json) {
      var entry = callbacks.get(id);
      if (!entry) return;
      if (entry.once) callbacks.delete(id);
      var message = null;
      try {
        message = JSON.parse(json);
      } catch {
        message = json;
      }
      entry.fn(message);
    });
    bridge.attach(KEY);
    native = bridge;
    var waiting = queue;
    queue = [];
    waiting.forEach(function (call) {
      send(call[0], call[1], call[2]);
    });
  });
}

function listen(event, handler, options) {
  var target = options && options.target;
  if (typeof target === 'string') target = { kind: 'WebviewWindow', label: target };
  if (!target) target = { kind: 'Any' };
  var handlerId = registerCallback(handler);
  return invoke('plugin:event|listen', { event: event, target: target, handler: handlerId }).then(
    function (eventId) {
      return function () {
        unregisterCallback(handlerId);
        return invoke('plugin:event|unlisten', { event: event, eventId: eventId }).catch(function () {});
      };
    },
    function (error) {
      unregisterCallback(handlerId);
      throw error;
    },
  );
}

function once(event, handler, options) {
  var unlisten = null;
  var done = false;
  return listen(
    event,
    function (message) {
      if (done) return;
      done = true;
      if (unlisten) unlisten();
      handler(message);
    },
    options,
  ).then(function (fn) {
    unlisten = fn;
    if (done) fn();
    return fn;
  });
}

var credentials = {};
Object.keys(CREDENTIALS || {}).forEach(function (key) {
  if (typeof CREDENTIALS[key] === 'string' && CREDENTIALS[key] !== '') credentials[key] = CREDENTIALS[key];
});

Object.defineProperty(window, '__ZELTO__', {
  value: Object.freeze({
    invoke: invoke,
    registerCallback: registerCallback,
    unregisterCallback: unregisterCallback,
    label: LABEL,
    credentials: Object.freeze(credentials),
    Channel: Channel,
    event: Object.freeze({
      listen: listen,
      once: once,
      emit: function (event, payload) {
        return invoke('plugin:event|emit', { event: event, payload: payload === undefined ? null : payload });
      },
      emitTo: function (target, event, payload) {
        if (typeof target === 'string') target = { kind: 'WebviewWindow', label: target };
        return invoke('plugin:event|emit_to', {
          target: target,
          event: event,
          payload: payload === undefined ? null : payload,
        });
      },
    }),
    resources: Object.freeze({
      close: function (rid) {
        return invoke('plugin:resources|close', { rid: rid });
      },
    }),
  }),
  writable: false,
  configurable: false,
  enumerable: false,
});

connect(0);
