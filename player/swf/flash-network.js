(function () {
  'use strict';
  // A SWF movie's requests to web servers (the runtime's fetch() of an http
  // or https address) go through the client's route for the movies' http
  // (window.__orvaneHttp, from the movie's bootstrap), which applies the
  // rules Flash applied (the site's own servers; others where their
  // crossdomain.xml allows it) instead of the engine's cross-origin rules,
  // which servers of that era never met. A refused or failed request
  // rejects, as a failed fetch does, so the movie gets its error event.
  var routed = window.fetch;
  var viaClient = window.__orvaneHttp;

  window.fetch = function (input, init) {
    var address;
    try {
      address = new URL(typeof input === 'string' ? input : (input && input.url) || String(input), document.baseURI);
    } catch (e) {
      return routed.apply(this, arguments);
    }
    if (address.protocol !== 'http:' && address.protocol !== 'https:') return routed.apply(this, arguments);
    if (typeof viaClient !== 'function') return Promise.reject(new TypeError('Failed to fetch ' + address.href));
    return viaClient(input, init);
  };
})();
