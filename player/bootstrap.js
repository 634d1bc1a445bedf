  // The movie's side: fscommand and ExternalInterface for the movie's own
  // scripts. The web channel is not in this world; commands go as window
  // messages to the bridge's world (player/bridge.js), which alone holds it.
  var MaxText = OrvaneLimits.maxText;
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
  Object.defineProperty(window, '__orvaneInvoke', {
    value: function (name, args) {
      var fn = callbacks[name];
      if (!fn) return;
      try { fn.apply(window, args); } catch (e) { console.error(e); }
    }
  });
