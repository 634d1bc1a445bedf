(function () {
  'use strict';
  // The engine's fetch() refuses the client's own scheme, and the runtime
  // fetches its code and the movie; XHR reaches the scheme handler.
  var nativeFetch = window.fetch;
  window.fetch = function (input, init) {
    var url;
    try {
      url = new URL(typeof input === 'string' ? input : (input && input.url) || String(input), document.baseURI);
    } catch (e) {
      return nativeFetch.apply(this, arguments);
    }
    if (url.protocol !== location.protocol) return nativeFetch.apply(this, arguments);
    return new Promise(function (resolve, reject) {
      var request = new XMLHttpRequest();
      request.open((init && init.method) || 'GET', url.href);
      request.responseType = 'arraybuffer';
      request.onload = function () {
        var response = new Response(request.response, {
          status: request.status || 200,
          headers: { 'Content-Type': request.getResponseHeader('Content-Type') || '' }
        });
        Object.defineProperty(response, 'url', { value: url.href });
        resolve(response);
      };
      request.onerror = function () { reject(new TypeError('Failed to fetch ' + url.href)); };
      request.send();
      // The audio context's start takes the page's thread a few hundred
      // milliseconds; made while the runtime's code is on its way, it costs
      // the movie's start nothing.
      if (/\.wasm$/.test(url.pathname)) setTimeout(function () { OrvanePace.prepareAudio(); }, 0);
    });
  };
})();
