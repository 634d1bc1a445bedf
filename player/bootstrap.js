  // The movie's side: fscommand and ExternalInterface for the movie's own
  // scripts. The web channel is not in this world; commands go as window
  // messages to the bridge's world (player/bridge.js), which alone holds it.
  var MaxText = 262144; // keep in step with MovieBridge.h
  var callbacks = Object.create(null);
  function text(value, limit) {
    value = value === undefined || value === null ? '' : String(value);
    return value.length > limit ? value.slice(0, limit) : value;
  }
  function send(method, args) {
    window.postMessage({ orvaneBridge: method, args: args }, '*');
  }
  var externalInterface = {};
  Object.defineProperty(externalInterface, 'addCallback', {
    enumerable: true,
    value: function (name, fn) {
      name = text(name, MaxText);
      if (typeof fn !== 'function') return;
      callbacks[name] = fn;
      send('addCallback', [name]);
    }
  });
  Object.defineProperty(window, 'fscommand', {
    value: function (command, args) { send('fscommand', [text(command, MaxText), text(args, MaxText)]); }
  });
  Object.defineProperty(window, 'ExternalInterface', { value: Object.freeze(externalInterface) });
  // The site's session: a fetch with credentials to the site's own server
  // goes through the client, whose requests share the cookie store of every
  // web view (the engine would neither keep the answer's cookie nor send the
  // session's with a request from the movie's scheme). Any other fetch is
  // the engine's own.
  var site = OrvaneSite;
  var nativeFetch = window.fetch;
  var answers = Object.create(null);
  var nextRequest = 1;
  function sessionRequest(input, init) {
    var request;
    try { request = new Request(input, init); } catch (e) { return null; }
    if (!site || request.credentials !== 'include' || new URL(request.url).origin !== site) return null;
    if (request.method !== 'GET' && request.method !== 'POST') return null;
    var signal = init && init.signal;
    return request.arrayBuffer().then(function (buffer) {
      return new Promise(function (resolve, reject) {
        var body = toBase64(new Uint8Array(buffer));
        if (body.length > MaxText) { reject(new TypeError('Request body too large')); return; }
        if (signal && signal.aborted) { reject(new DOMException('aborted', 'AbortError')); return; }
        var id = nextRequest++;
        answers[id] = { resolve: resolve, reject: reject, url: request.url };
        if (signal) signal.addEventListener('abort', function () {
          if (!answers[id]) return;
          delete answers[id];
          reject(new DOMException('aborted', 'AbortError'));
        });
        send('request', [id, request.method, request.url, body,
                         text(request.headers.get('content-type'), MaxText)]);
      });
    });
  }
  // Bodies travel as base64, so that binary ones (AMF) arrive as they are.
  function toBase64(bytes) {
    var chunks = [];
    for (var i = 0; i < bytes.length; i += 8192)
      chunks.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 8192)));
    return btoa(chunks.join(''));
  }
  function fromBase64(encoded) {
    var raw = atob(encoded);
    var bytes = new Uint8Array(raw.length);
    for (var i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
    return bytes;
  }
  window.fetch = function (input, init) {
    var routed = sessionRequest(input, init);
    return routed || nativeFetch.apply(this, arguments);
  };
  Object.defineProperty(window, '__orvaneAnswer', {
    value: function (id, status, contentType, body) {
      var answer = answers[id];
      if (!answer) return;
      delete answers[id];
      if (!status) { answer.reject(new TypeError('Failed to fetch ' + answer.url)); return; }
      var response;
      try {
        response = new Response(fromBase64(body), { status: status, headers: { 'Content-Type': contentType } });
      } catch (e) {
        answer.reject(new TypeError('Failed to fetch ' + answer.url));
        return;
      }
      Object.defineProperty(response, 'url', { value: answer.url });
      answer.resolve(response);
    }
  });
  Object.defineProperty(window, '__orvaneInvoke', {
    value: function (name, args) {
      var fn = callbacks[name];
      if (!fn) return;
      try { fn.apply(window, args); } catch (e) { console.error(e); }
    }
  });
