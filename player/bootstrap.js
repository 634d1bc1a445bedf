  var queue = [];
  var bridge = null;
  var callbacks = Object.create(null);
  function text(value) {
    return value === undefined || value === null ? '' : String(value);
  }
  function send(method, args) {
    if (bridge) bridge[method].apply(bridge, args);
    else queue.push([method, args]);
  }
  var externalInterface = {};
  Object.defineProperty(externalInterface, 'addCallback', {
    enumerable: true,
    value: function (name, fn) {
      name = text(name);
      if (typeof fn !== 'function') return;
      callbacks[name] = fn;
      send('addCallback', [name]);
    }
  });
  Object.defineProperty(window, 'fscommand', {
    value: function (command, args) { send('fscommand', [text(command), text(args)]); }
  });
  Object.defineProperty(window, 'ExternalInterface', { value: Object.freeze(externalInterface) });
  Object.defineProperty(window, '__orvaneInvoke', {
    value: function (name, args) {
      var fn = callbacks[name];
      if (!fn) return;
      try { fn.apply(window, args); } catch (e) { console.error(e); }
    }
  });
  function connect() {
    if (!(window.qt && window.qt.webChannelTransport)) { setTimeout(connect, 5); return; }
    new QWebChannel(window.qt.webChannelTransport, function (channel) {
      var waiting = queue;
      queue = [];
      bridge = channel.objects.orvane;
      for (var i = 0; i < waiting.length; ++i) bridge[waiting[i][0]].apply(bridge, waiting[i][1]);
    });
  }
  connect();
