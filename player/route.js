  // The page's half of the movies' http route. A request goes to the bridge's
  // world (which alone holds the channel) in the wire's form, and its answer
  // comes back as a message to this window; the client decides under which
  // rule it is made: a SWF page's requests under Flash's rules
  // (window.__orvaneHttp, which player/swf/flash-network.js hands the
  // runtime's requests to), an HTML movie's fetches with credentials under
  // the site's (the engine would neither keep the answer's cookie nor send
  // the session's with a request from the movie's scheme). What the client
  // says is not its own to make ("elsewhere") goes out as the engine's fetch.
  // A refused or failed request rejects, as a failed fetch does; an HTTP
  // error status arrives as the status.
  var nativeFetch = window.fetch;
  var waiting = new Map();
  var nextRequest = 1;

  window.addEventListener('message', function (event) {
    var data = event.data;
    if (event.source !== window || !data || typeof data !== 'object' || typeof data.orvaneNetwork !== 'number')
      return;
    var entry = waiting.get(data.orvaneNetwork);
    if (!entry) return;
    waiting.delete(data.orvaneNetwork);
    entry.settle(data.answer && typeof data.answer === 'object' ? data.answer : {});
  });

  function aborted() {
    return new DOMException('The operation was aborted.', 'AbortError');
  }

  // The client's answer to request, or a rejection; elsewhere, when given,
  // makes the request as the engine's fetch where the client says so.
  function ask(request, elsewhere) {
    var signal = request.signal;
    if (signal && signal.aborted) return Promise.reject(aborted());
    return HttpWire.encode(request.clone()).then(function (wire) {
      return new Promise(function (resolve, reject) {
        var id = nextRequest++;
        var timer = setTimeout(function () {
          if (done()) reject(HttpWire.failure(request.url, 'no answer'));
        }, OrvaneLimits.pageWaitMs);
        // The client lets go of the request too, and of its connection.
        function onAbort() {
          if (!done()) return;
          window.postMessage({ orvaneBridge: 'httpCancel', args: [id] }, '*');
          reject(aborted());
        }
        // Whether the request was still waiting; it waits no more.
        function done() {
          clearTimeout(timer);
          if (signal) signal.removeEventListener('abort', onAbort);
          return waiting.delete(id);
        }
        if (signal) signal.addEventListener('abort', onAbort);
        waiting.set(id, {
          settle: function (answer) {
            done();
            if (answer.elsewhere && elsewhere) { resolve(elsewhere()); return; }
            if (!answer.answered) { reject(HttpWire.failure(request.url, answer.reason)); return; }
            try { resolve(HttpWire.response(answer)); } catch (e) { reject(HttpWire.failure(request.url, String(e))); }
          }
        });
        window.postMessage({ orvaneBridge: 'httpRequest', args: [id, wire] }, '*');
      });
    });
  }

  Object.defineProperty(window, '__orvaneHttp', {
    value: function (input, init) {
      var request;
      try { request = new Request(input, init); } catch (e) { return Promise.reject(e); }
      return ask(request, null);
    }
  });

  window.fetch = function (input, init) {
    var request;
    try { request = new Request(input, init); } catch (e) { return nativeFetch.apply(this, arguments); }
    var scheme = new URL(request.url).protocol;
    if (request.credentials !== 'include' || (scheme !== 'http:' && scheme !== 'https:') ||
        (request.method !== 'GET' && request.method !== 'POST'))
      return nativeFetch.call(window, request);
    return ask(request, function () { return nativeFetch.call(window, request); });
  };
