(function () {
  'use strict';
  // A SWF movie's requests to web servers (the runtime's fetch() of an http
  // or https address) go through the client, which applies the rules Flash
  // applied (the site's own servers; others where their crossdomain.xml
  // allows it) instead of the engine's cross-origin rules, which servers of
  // that era never met. The request goes to the bridge's world, which alone
  // holds the channel; the answer comes back as a message to this window.
  // A refused or failed request rejects, as a failed fetch does, so the
  // movie gets its error event; an HTTP error status arrives as the status.
  // Longer than the client's own time for an answer (FlashNetwork::AnswerTimeMs):
  // only a request the client never took waits this long.
  var MaxWaitMs = 60000;
  // The bridge's cap on a request's body in base64 (player/bridge.js): a
  // larger one fails here at once instead of waiting for nothing.
  var MaxBodyText = Math.ceil(4 * 1024 * 1024 / 3) * 4;
  var routed = window.fetch;
  var waiting = new Map();
  var nextId = 1;

  function base64(buffer) {
    var view = new Uint8Array(buffer);
    var parts = [];
    for (var i = 0; i < view.length; i += 0x8000)
      parts.push(String.fromCharCode.apply(null, view.subarray(i, i + 0x8000)));
    return btoa(parts.join(''));
  }
  function bytes(text) {
    var binary = atob(text || '');
    var out = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; ++i) out[i] = binary.charCodeAt(i);
    return out;
  }
  function failure(url, reason) {
    return new TypeError('Failed to fetch ' + url + (reason ? ': ' + reason : ''));
  }
  function responseOf(answer) {
    var status = answer.status;
    var body = status === 204 || status === 205 || status === 304 ? null : bytes(answer.body);
    var headers = { 'Content-Length': String(body ? body.length : 0) };
    if (answer.contentType) headers['Content-Type'] = answer.contentType;
    var response = new Response(body, { status: status, statusText: answer.statusText || '', headers: headers });
    Object.defineProperty(response, 'url', { value: answer.url });
    Object.defineProperty(response, 'redirected', { value: !!answer.redirected });
    return response;
  }

  window.addEventListener('message', function (event) {
    var data = event.data;
    if (event.source !== window || !data || typeof data !== 'object' || typeof data.orvaneNetwork !== 'number')
      return;
    var entry = waiting.get(data.orvaneNetwork);
    if (!entry) return;
    waiting.delete(data.orvaneNetwork);
    clearTimeout(entry.timer);
    var answer = data.answer || {};
    if (!answer.answered) {
      entry.reject(failure(entry.url, answer.reason));
      return;
    }
    try {
      entry.resolve(responseOf(answer));
    } catch (e) {
      entry.reject(failure(entry.url, String(e)));
    }
  });

  window.fetch = function (input, init) {
    var address;
    try {
      address = new URL(typeof input === 'string' ? input : (input && input.url) || String(input), document.baseURI);
    } catch (e) {
      return routed.apply(this, arguments);
    }
    if (address.protocol !== 'http:' && address.protocol !== 'https:') return routed.apply(this, arguments);
    var request;
    try {
      request = new Request(input, init);
    } catch (e) {
      return Promise.reject(e);
    }
    return request.arrayBuffer().then(function (body) {
      var encoded = base64(body);
      if (encoded.length > MaxBodyText) throw failure(request.url, 'the request body is too large');
      return new Promise(function (resolve, reject) {
        var id = nextId++;
        var headers = [];
        request.headers.forEach(function (value, name) { headers.push([name, value]); });
        var timer = setTimeout(function () {
          if (waiting.delete(id)) reject(failure(request.url, 'no answer'));
        }, MaxWaitMs);
        waiting.set(id, { resolve: resolve, reject: reject, url: request.url, timer: timer });
        window.postMessage({
          orvaneBridge: 'httpRequest',
          args: [id, { method: request.method, url: request.url, headers: headers, body: encoded }]
        }, '*');
      });
    });
  };
})();
