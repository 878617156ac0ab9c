// Page side of the invoke bridge. Runs inside a closure after the Qt web channel client, at the
// creation of every document of a window that has the bridge.
'use strict';

var documentAddress = window.location.href;
// Shown to the window with the document's announcement: the bridge's own script is the only one
// of the page that knows it, so no other script can announce a document.
var windowProof = '@WINDOW_PROOF@';
var transport = window.qt && window.qt.webChannelTransport;
// The engine finds the transport by name, as window.qt.webChannelTransport, for every answer it
// hands to the page: a script that put another object there would take every answer, and the
// page's calls would never settle. Both names stay bound to the engine's own objects.
if (transport) {
  Object.freeze(window.qt);
  Object.defineProperty(window, 'qt', {value: window.qt, writable: false, configurable: false});
}
var pending = new Map();
var nextId = 1;

// Call numbers start again in every document, and the channel broadcasts answers to whatever
// document the window shows when they arrive. The token names this document, so that an answer
// to a call of a document that has gone can never settle a call of this one.
var documentToken = (function () {
  var bytes = new Uint32Array(4);
  window.crypto.getRandomValues(bytes);
  return Array.prototype.map.call(bytes, function (word) {
    return ('0000000' + word.toString(16)).slice(-8);
  }).join('');
})();

function onAnswered(token, id, ok, payload) {
  if (token !== documentToken) return;
  var call = pending.get(id);
  if (!call) return;
  pending.delete(id);
  if (!ok) {
    call.reject(payload);
    return;
  }
  try {
    call.resolve(JSON.parse(payload));
  } catch (e) {
    call.reject(String(e && e.message || e));
  }
}

var bridgeReady = new Promise(function (resolve, reject) {
  if (!transport) {
    reject('客户端运行组件尚未就绪，请重新打开或安装完整版本。');
    return;
  }
  var channel = new QWebChannel(transport, function (ready) {
    var bridge = ready.objects.tessivoBridge;
    bridge.answered.connect(onAnswered);
    resolve(bridge);
  });
  // The announcement goes out now, before any script of the page runs, not once the channel has
  // answered; and the transport is frozen, so that no page script can read what passes through
  // it (the token, the proof) or take over its answers.
  channel.exec({
    type: QWebChannelMessageTypes.invokeMethod,
    object: 'tessivoBridge',
    method: 'document_created',
    args: [documentToken, documentAddress, windowProof]
  }, function () {});
  Object.freeze(transport);
});
// A page that never invokes anything must not see an unhandled rejection.
bridgeReady.catch(function () {});

// Reading the clipboard is the page's main frame's alone. Where the engine grants it only with a
// setting that holds for every frame of the page (a third party's frame would read it too, and
// paste with a command no browser gives a page), the main frame reads through the bridge
// instead, with the answers a browser gives: refused while the document has no focus, or when
// its address may not use the clipboard.
if ('@CLIPBOARD_READ_THROUGH_BRIDGE@' === 'yes' && window.navigator.clipboard) {
  var refused = function () {
    return new DOMException('Read permission denied.', 'NotAllowedError');
  };
  var readText = function () {
    return new Promise(function (resolve, reject) {
      if (!document.hasFocus()) {
        reject(new DOMException('Document is not focused.', 'NotAllowedError'));
        return;
      }
      bridgeReady.then(function (bridge) {
        var id = nextId++;
        pending.set(id, {resolve: resolve, reject: function () { reject(refused()); }});
        bridge.read_clipboard(documentToken, id);
      }, function () { reject(refused()); });
    });
  };
  var read = function () {
    return readText().then(function (text) {
      return [new ClipboardItem({'text/plain': new Blob([text], {type: 'text/plain'})})];
    });
  };
  Object.defineProperty(window.navigator.clipboard, 'readText', {value: readText, configurable: true, writable: true});
  Object.defineProperty(window.navigator.clipboard, 'read', {value: read, configurable: true, writable: true});
}

window.__XHS_INVOKE__ = function (command, args) {
  return new Promise(function (resolve, reject) {
    var text, name;
    try {
      text = JSON.stringify(args === undefined ? {} : args);
      name = String(command);
    } catch (e) {
      reject(String(e && e.message || e));
      return;
    }
    if (text === undefined) text = 'null';
    bridgeReady.then(function (bridge) {
      var id = nextId++;
      pending.set(id, {resolve: resolve, reject: reject});
      bridge.invoke(documentToken, id, name, text);
    }, reject);
  });
};
