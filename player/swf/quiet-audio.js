(function () {
  'use strict';
  // The runtime starts an audio context with its player and keeps feeding it
  // buffers, silent or not; a running context keeps the engine's audio thread
  // and its audio service awake for a movie that plays no sound. After a
  // while of silence the context is suspended here, and the runtime's
  // buffers are played on a clock of the page's own until one carries sound.
  var Native = window.AudioContext;
  if (!Native) return;
  var QuietAfterMs = 1500;
  var prepared = null;
  OrvanePace.prepareAudio = function () {
    if (prepared === null) prepared = new Native();
  };

  function hasSound(buffer) {
    for (var c = 0; c < buffer.numberOfChannels; c++) {
      var data = buffer.getChannelData(c);
      for (var i = 0; i < data.length; i++) if (data[i] !== 0) return true;
    }
    return false;
  }

  function Quiet(options) {
    var ctx;
    if (options === undefined && prepared) {
      ctx = prepared;
    } else {
      if (prepared) prepared.close();
      ctx = options === undefined ? new Native() : new Native(options);
    }
    prepared = false;
    var native = {
      suspend: ctx.suspend.bind(ctx), resume: ctx.resume.bind(ctx),
      createBufferSource: ctx.createBufferSource.bind(ctx),
      getOutputTimestamp: ctx.getOutputTimestamp && ctx.getOutputTimestamp.bind(ctx)
    };
    var timeDesc = Object.getOwnPropertyDescriptor(Native.prototype.__proto__, 'currentTime') ||
                   Object.getOwnPropertyDescriptor(Native.prototype, 'currentTime');
    var stateDesc = Object.getOwnPropertyDescriptor(Native.prototype.__proto__, 'state') ||
                    Object.getOwnPropertyDescriptor(Native.prototype, 'state');
    var nativeBuffer = Object.getOwnPropertyDescriptor(window.AudioBufferSourceNode.prototype, 'buffer');
    var nodeConnect = window.AudioNode.prototype.connect;
    var nodeStart = window.AudioBufferSourceNode.prototype.start;
    var realTime = function () { return timeDesc.get.call(ctx); };
    var quiet = false;        // suspended here, for silence
    var wanted = true;        // the runtime wants it running
    var offset = 0;           // seconds the page's clock ran while quiet
    var quietSince = 0;       // performance.now() when the page's clock last started
    var lastSound = performance.now();
    var playing = new Set();  // nodes started on the real context

    function clock() {
      return quiet && wanted ? offset + (performance.now() - quietSince) / 1000 : offset;
    }
    function stopClock() { if (quiet && wanted) offset = clock(); }
    function startClock() { quietSince = performance.now(); }

    function wake() {
      if (!quiet) return;
      stopClock();
      quiet = false;
      if (wanted) native.resume();
    }
    function sleep() {
      if (quiet || !wanted) return;
      quiet = true;
      // The buffers in flight are silent; their ends come from the page's clock.
      playing.forEach(function (node) { node._quietEnd(); });
      native.suspend();
      startClock();
    }

    Object.defineProperty(ctx, 'currentTime', { get: function () { return realTime() + clock(); } });
    Object.defineProperty(ctx, 'state', {
      get: function () { return quiet && wanted ? 'running' : stateDesc.get.call(ctx); }
    });
    if (native.getOutputTimestamp) {
      ctx.getOutputTimestamp = function () {
        var t = native.getOutputTimestamp();
        return { contextTime: (t.contextTime || 0) + clock(), performanceTime: t.performanceTime };
      };
    }
    ctx.suspend = function () {
      stopClock();
      wanted = false;
      return native.suspend();
    };
    ctx.resume = function () {
      wanted = true;
      if (quiet) { startClock(); return Promise.resolve(); }
      return native.resume();
    };
    // The engine lets go of a node of a suspended context only once the
    // context runs again: the runtime makes a node for every few hundredths
    // of a second of sound, and a quiet movie's nodes piled up for as long as
    // it stayed quiet (megabytes a minute). While quiet, a node is therefore
    // made only for a buffer that really plays; the runtime gets a stand-in
    // that plays the rest on the page's clock.
    ctx.createBufferSource = function () {
      var node = quiet && wanted ? null : native.createBufferSource();
      var source = node || {};
      var handler = null, buffer = null, ended = false, started = false, timer = 0, connected = [];
      function end() {
        if (ended) return;
        ended = true;
        clearTimeout(timer);
        playing.delete(source);
        if (handler) handler.call(source, new Event('ended'));
      }
      function endByClock(delayMs) {
        timer = setTimeout(function again() {
          if (!wanted) { timer = setTimeout(again, 100); return; }
          end();
        }, Math.max(0, delayMs));
      }
      source._quietEnd = function () {
        try { node.disconnect(); node.stop(); } catch (e) {}
        endByClock(buffer ? buffer.duration * 1000 : 0);
      };
      Object.defineProperty(source, 'onended', { get: function () { return handler; },
                                                  set: function (h) { handler = h; } });
      // The engine copies a buffer's samples as a node is given it: the node
      // gets it only as it really starts.
      Object.defineProperty(source, 'buffer', {
        get: function () { return buffer; },
        set: function (b) {
          buffer = b;
          if (started) nativeBuffer.set.call(node, b);
        }
      });
      source.connect = function (target) {
        connected.push(Array.prototype.slice.call(arguments));
        return target;
      };
      if (!node) {
        source.disconnect = function () { connected = []; };
        source.stop = function () { if (!started) end(); else node.stop(); };
      }
      source.start = function (when) {
        var now = performance.now();
        var sound = buffer ? hasSound(buffer) : false;
        if (sound) lastSound = now;
        if (quiet && !sound) {
          // Never started on the real context: ends on the page's clock.
          endByClock(((when || 0) - ctx.currentTime + (buffer ? buffer.duration : 0)) * 1000);
          return;
        }
        if (quiet) wake();
        if (!node) node = native.createBufferSource();
        node.addEventListener('ended', end);
        started = true;
        nativeBuffer.set.call(node, buffer);
        connected.forEach(function (args) { nodeConnect.apply(node, args); });
        playing.add(source);
        nodeStart.call(node, Math.max(0, (when || 0) - offset));
        if (!sound && now - lastSound > QuietAfterMs) sleep();
      };
      return source;
    };
    return ctx;
  }
  Quiet.prototype = Native.prototype;
  window.AudioContext = Quiet;
})();
