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
                 typeof entry.proxyUrl === 'string' && /^ws:\/\/127\.0\.0\.1:\d+\//.test(entry.proxyUrl);
        });
      }
    } catch (e) {}
    data.parentNode.removeChild(data);
  }
  var addresses = proxies.map(function (entry) { return entry.proxyUrl; });

  // The runtime counts a socket as connected as soon as its WebSocket
  // exists, so an endpoint that cannot be reached would look connected and
  // then closed. The bridge therefore connects first, while the movie waits
  // (a bounded wait: the bridge gives up after its connect timeout), and a
  // WebSocket is made only for a connection that stands; otherwise the
  // runtime's WebSocket fails to be made, which the movie gets as its failed
  // connect, as Flash gave it.
  var NativeWebSocket = window.WebSocket;
  function Preconnect(address) {
    var request = new XMLHttpRequest();
    try {
      request.open('POST', address.replace(/^ws:/, 'http:'), false);
      request.send();
    } catch (e) {
      return null;
    }
    return request.status === 200 && /^[0-9a-f]{32}$/.test(request.responseText) ? request.responseText : null;
  }
  function BridgedWebSocket(url, protocols) {
    var address = String(url);
    if (addresses.indexOf(address) >= 0) {
      var ticket = Preconnect(address);
      if (!ticket) throw new DOMException('The socket endpoint cannot be reached', 'SyntaxError');
      address += '/' + ticket;
    }
    return protocols === undefined ? new NativeWebSocket(address) : new NativeWebSocket(address, protocols);
  }
  BridgedWebSocket.prototype = NativeWebSocket.prototype;
  ['CONNECTING', 'OPEN', 'CLOSING', 'CLOSED'].forEach(function (name) {
    Object.defineProperty(BridgedWebSocket, name, { value: NativeWebSocket[name] });
  });
  if (addresses.length) window.WebSocket = BridgedWebSocket;

  Object.defineProperty(window, 'OrvaneSockets', { value: Object.freeze({ proxies: proxies }) });
})();
