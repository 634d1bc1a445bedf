(function () {
  'use strict';
  // The socket endpoints the site allows this movie, each with the address
  // of the client's bridge the runtime opens its WebSocket to. The client
  // puts the list into this page as data; it is read once and taken out of
  // the document.
  var proxies = [];
  var data = document.getElementById('orvane-sockets');
  if (data) {
    try {
      var list = JSON.parse(data.textContent);
      if (Array.isArray(list)) {
        proxies = list.filter(function (entry) {
          return entry && typeof entry.host === 'string' && typeof entry.port === 'number' &&
                 typeof entry.proxyUrl === 'string';
        });
      }
    } catch (e) {}
    data.parentNode.removeChild(data);
  }
  Object.defineProperty(window, 'OrvaneSockets', { value: Object.freeze({ proxies: proxies }) });
})();
