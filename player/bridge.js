  // The bridge's side, in a script world of its own: the web channel and its
  // transport exist only here, out of reach of the page's scripts. It passes
  // on what the movie's world posts to this same window, capped, in order,
  // queued until the channel is up; messages from frames, other windows or
  // other origins are not the movie's and are dropped.
  var MaxText = 262144; // keep in step with MovieBridge.h
  // A request's body in base64: FlashNetwork::MaxRequestBodyBytes, kept in step.
  var MaxBodyText = Math.ceil(4 * 1024 * 1024 / 3) * 4;
  var queue = [];
  var bridge = null;
  function text(value) {
    value = typeof value === 'string' ? value : '';
    return value.length > MaxText ? value.slice(0, MaxText) : value;
  }
  // Only plain texts of bounded size travel; the client checks them again.
  function httpRequest(value) {
    if (!value || typeof value !== 'object') return null;
    var body = typeof value.body === 'string' ? value.body : '';
    if (body.length > MaxBodyText || typeof value.url !== 'string' || value.url.length > MaxText) return null;
    var headers = [];
    if (Array.isArray(value.headers))
      for (var i = 0; i < value.headers.length && i < 64; ++i) {
        var pair = value.headers[i];
        if (Array.isArray(pair) && typeof pair[0] === 'string' && typeof pair[1] === 'string')
          headers.push([text(pair[0]), text(pair[1])]);
      }
    return { method: text(value.method), url: value.url, headers: headers, body: body };
  }
  function call(method, args) {
    if (bridge) bridge[method].apply(bridge, args);
    else queue.push([method, args]);
  }
  window.addEventListener('message', function (event) {
    var data = event.data;
    if (event.source !== window || event.origin !== location.origin || !data || typeof data !== 'object')
      return;
    var args = Array.isArray(data.args) ? data.args : [];
    if (data.orvaneBridge === 'fscommand') call('fscommand', [text(args[0]), text(args[1])]);
    else if (data.orvaneBridge === 'addCallback') call('addCallback', [text(args[0])]);
    else if (data.orvaneBridge === 'request' && typeof args[0] === 'number')
      call('request', [args[0], text(args[1]), text(args[2]), text(args[3]), text(args[4])]);
    else if (data.orvaneBridge === 'httpRequest') {
      var request = httpRequest(args[1]);
      if (request && Number.isSafeInteger(args[0])) call('httpRequest', [args[0], request]);
    }
  });
  function connect() {
    if (!(window.qt && window.qt.webChannelTransport)) { setTimeout(connect, 5); return; }
    new QWebChannel(window.qt.webChannelTransport, function (channel) {
      var waiting = queue;
      queue = [];
      bridge = channel.objects.orvane;
      // Answers to a SWF movie's http requests go to the page's own world
      // (player/swf/flash-network.js), to this window only.
      bridge.httpAnswered.connect(function (id, answer) {
        window.postMessage({ orvaneNetwork: id, answer: answer }, '*');
      });
      for (var i = 0; i < waiting.length; ++i) bridge[waiting[i][0]].apply(bridge, waiting[i][1]);
    });
  }
  connect();
