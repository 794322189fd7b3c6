// Turns the shell's bridge into window.App-style objects: one function per bound method, each
// returning a Promise that resolves with the JSON result and rejects with the error message.
// It also tells the page the account service's address; the shell runs it, after Qt's channel
// script, as each document of the page is created, before any of the page's own scripts.
(function () {
  'use strict';
  if (window.hushgateRuntimeLoading) return;
  window.hushgateRuntimeLoading = true;

  // Written in by the shell as it serves this script.
  Object.defineProperty(window, 'hushgateServiceUrl', {
    value: HUSHGATE_SERVICE_URL,
    enumerable: true,
  });

  function start() {
    if (typeof QWebChannel === 'undefined' || !window.qt || !window.qt.webChannelTransport) {
      setTimeout(start, 20);
      return;
    }
    new QWebChannel(window.qt.webChannelTransport, function (channel) {
      var bridge = channel.objects.hushgate;
      var pending = new Map();
      var nextId = 1;

      bridge.answered.connect(function (id, ok, payload) {
        var call = pending.get(id);
        if (!call) return;
        pending.delete(id);
        if (!ok) {
          call.reject(payload);
        } else {
          call.resolve(payload === '' ? undefined : JSON.parse(payload));
        }
      });

      function send(invoke) {
        return new Promise(function (resolve, reject) {
          var id = nextId++;
          pending.set(id, { resolve: resolve, reject: reject });
          invoke(id);
        });
      }

      Object.keys(bridge.objects).forEach(function (objectName) {
        var target = {};
        bridge.objects[objectName].forEach(function (method) {
          target[method] = function () {
            var args = JSON.stringify(Array.prototype.slice.call(arguments));
            return send(function (id) { bridge.call(id, objectName, method, args); });
          };
        });
        window[objectName] = Object.freeze(target);
      });

      window.hushgateRuntime = Object.freeze({
        openURL: function (url) {
          return send(function (id) { bridge.openURL(id, String(url)); });
        },
      });
      // When the bridge became usable, for anyone timing the start-up.
      performance.mark('hushgate-bridge');
    });
  }

  start();
})();
