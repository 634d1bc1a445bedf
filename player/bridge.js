  // The bridge's side, in a script world of its own: the web channel and its
  // transport exist only here, out of reach of the page's scripts. It passes
  // on what the movie's world posts to this same window, capped, in order,
  // queued until the channel is up; messages from frames, other windows or
  // other origins are not the movie's and are dropped.
  var MaxText = OrvaneLimits.maxText;
  var queue = [];
  var bridge = null;
  function text(value) {
    value = typeof value === 'string' ? value : '';
    return value.length > MaxText ? value.slice(0, MaxText) : value;
  }
  function call(method, args) {
    if (bridge) bridge[method].apply(bridge, args);
    else queue.push([method, args]);
  }
  // Answers of the movies' http go to the page's own world
  // (player/route.js), to this window only.
  function answer(id, value) {
    window.postMessage({ orvaneNetwork: id, answer: value }, '*');
  }
  window.addEventListener('message', function (event) {
    var data = event.data;
    if (event.source !== window || event.origin !== location.origin || !data || typeof data !== 'object')
      return;
    var args = Array.isArray(data.args) ? data.args : [];
    if (data.orvaneBridge === 'fscommand') call('fscommand', [text(args[0]), text(args[1])]);
    else if (data.orvaneBridge === 'addCallback') call('addCallback', [text(args[0])]);
    else if (data.orvaneBridge === 'httpRequest' && Number.isSafeInteger(args[0]) && args[0] > 0 &&
             args[0] <= 0x7fffffff) {
      // Only requests of the wire's shape within its caps cross the channel;
      // any other is refused here, so the page learns of it at once.
      var why = HttpWire.fault(args[1]);
      if (why) answer(args[0], { answered: false, reason: why, url: '' });
      else call('httpRequest', [args[0], HttpWire.copy(args[1])]);
    } else if (data.orvaneBridge === 'httpCancel' && Number.isSafeInteger(args[0]) && args[0] > 0 &&
               args[0] <= 0x7fffffff)
      call('httpCancel', [args[0]]);
  });
  function connect() {
    if (!(window.qt && window.qt.webChannelTransport)) { setTimeout(connect, 5); return; }
    new QWebChannel(window.qt.webChannelTransport, function (channel) {
      var waiting = queue;
      queue = [];
      bridge = channel.objects.orvane;
      bridge.httpAnswered.connect(answer);
      for (var i = 0; i < waiting.length; ++i) bridge[waiting[i][0]].apply(bridge, waiting[i][1]);
    });
  }
  connect();
