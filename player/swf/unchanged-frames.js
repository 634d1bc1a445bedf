(function () {
  'use strict';
  // The runtime redraws its whole stage for every movie frame, changed or
  // not, and every redraw costs a raster, a composite and a repaint of the
  // client's view. The stage's drawing calls are recorded here and reach the
  // canvas only when a frame's calls differ from the last frame's.
  var Ctx = window.CanvasRenderingContext2D;
  if (!Ctx || !window.Proxy) return;
  var nativeGetContext = HTMLCanvasElement.prototype.getContext;
  // Calls that only draw or set drawing state; anything else (reading
  // pixels, measuring) makes the recorded calls reach the canvas first.
  var Drawing = {};
  ('arc arcTo beginPath bezierCurveTo clearRect clip closePath drawImage ellipse fill fillRect fillText lineTo ' +
   'moveTo quadraticCurveTo rect resetTransform restore rotate roundRect save scale setLineDash setTransform ' +
   'stroke strokeRect strokeText transform translate').split(' ').forEach(function (n) { Drawing[n] = true; });
  var stages = [];
  // Drawing on any other canvas may change what the stage draws from.
  var othersDrew = false;
  ['drawImage', 'putImageData', 'fill', 'fillRect', 'clearRect', 'fillText', 'stroke', 'strokeRect', 'strokeText']
    .forEach(function (name) {
      [Ctx, window.OffscreenCanvasRenderingContext2D].forEach(function (C) {
        if (!C || !C.prototype[name]) return;
        var original = C.prototype[name];
        C.prototype[name] = function () { othersDrew = true; return original.apply(this, arguments); };
      });
    });
  // A pattern's transform takes effect at once. The runtime sets it for
  // every frame it strokes with a bitmap; a new one makes the calls not yet
  // drawn draw with the one they were made with, and the stage draw anew.
  if (window.CanvasPattern && CanvasPattern.prototype.setTransform) {
    var patternTransform = CanvasPattern.prototype.setTransform;
    var transforms = new WeakMap();
    var field = function (m, name, alias, fallback) {
      var v = m[name];
      if (v === undefined) v = m[alias];
      return v === undefined ? fallback : +v;
    };
    CanvasPattern.prototype.setTransform = function (m) {
      var values = m && typeof m === 'object' ?
        [field(m, 'a', 'm11', 1), field(m, 'b', 'm12', 0), field(m, 'c', 'm21', 0), field(m, 'd', 'm22', 1),
         field(m, 'e', 'm41', 0), field(m, 'f', 'm42', 0)] : m === undefined ? [1, 0, 0, 1, 0, 0] : null;
      var before = transforms.get(this);
      var same = values && before && values.every(function (v, i) { return Object.is(v, before[i]); });
      if (!same) {
        drawPending();
        othersDrew = true;
      }
      var result = patternTransform.apply(this, arguments);
      transforms.set(this, values);
      return result;
    };
  }
  // The runtime builds its masks' and strokes' paths afresh every frame: a
  // path is known by the steps it was built with, so that the same path
  // compares as the same. A path's steps are a list of plain values; a path
  // built from another one holds that one's list, which is never changed
  // after (a path changed after it was used starts a list of its own), so
  // that the shapes' own paths compare at a glance.
  var NativePath = window.Path2D;
  if (NativePath) {
    var Path = function (from) {
      var path = arguments.length ? new NativePath(from) : new NativePath();
      var copied = arguments.length && from instanceof NativePath && !!from.steps;
      path.steps = !arguments.length ? [] : typeof from === 'string' ? ['s', from] : copied ? share(from) : null;
      // A copy holds its source's list until either changes.
      path.shared = copied;
      return path;
    };
    Path.prototype = NativePath.prototype;
    window.Path2D = Path;
    ['addPath', 'arc', 'arcTo', 'bezierCurveTo', 'closePath', 'ellipse', 'lineTo', 'moveTo', 'quadraticCurveTo',
     'rect', 'roundRect'].forEach(function (name) {
      var original = NativePath.prototype[name];
      if (!original) return;
      NativePath.prototype[name] = function () {
        // Calls not yet drawn that hold this path draw it as it was.
        if (this.shared) drawPending();
        var steps = this.steps;
        if (steps) {
          if (this.shared) { steps = this.steps = steps.slice(); this.shared = false; }
          steps.push(name, arguments.length);
          for (var i = 0; i < arguments.length; i++) {
            var a = arguments[i];
            if (a instanceof NativePath && a.steps) steps.push(share(a));
            else if (a && typeof a === 'object' && 'a' in a) steps.push('m', a.a, a.b, a.c, a.d, a.e, a.f);
            else if (a && typeof a === 'object') { this.steps = null; break; }
            else steps.push(a);
          }
        }
        return original.apply(this, arguments);
      };
    });
  }
  function drawPending() {
    for (var i = 0; i < stages.length; i++) stages[i].drawPending();
  }
  // Gradients and patterns are made by the context but draw nothing and read
  // nothing of its state: made at once. The runtime makes its strokes'
  // gradients afresh every frame: a gradient is known by how it was made
  // and its colour stops, as a path by its steps.
  var Making = { createLinearGradient: true, createRadialGradient: true, createConicGradient: true,
                 createPattern: true };
  var NativeGradient = window.CanvasGradient;
  function made(name, object, args) {
    if (NativeGradient && object instanceof NativeGradient) {
      var steps = [name, args.length];
      for (var i = 0; i < args.length; i++) steps.push(+args[i]);
      object.steps = steps;
      object.shared = false;
    }
    return object;
  }
  if (NativeGradient) {
    var addColorStop = NativeGradient.prototype.addColorStop;
    NativeGradient.prototype.addColorStop = function (offset, color) {
      if (this.shared) drawPending();
      if (this.steps) {
        if (this.shared) { this.steps = this.steps.slice(); this.shared = false; }
        this.steps.push(+offset, String(color));
      }
      return addColorStop.apply(this, arguments);
    };
  }
  function described(a) {
    return (NativePath && a instanceof NativePath) || (NativeGradient && a instanceof NativeGradient);
  }
  // A path's steps as they are now, kept as they are.
  function share(path) {
    path.shared = true;
    return path.steps;
  }
  function sameSteps(x, y) {
    if (x === y) return true;
    if (!x || !y || x.length !== y.length) return false;
    for (var i = 0; i < x.length; i++) {
      var u = x[i], v = y[i];
      if (u !== v && !(Array.isArray(u) && Array.isArray(v) && sameSteps(u, v))) return false;
    }
    return true;
  }
  // A call's paths are compared by their steps when the call was made.
  function same(a, b) {
    if (!b || a.length !== b.length) return false;
    for (var i = 0; i < a.length; i++) {
      var x = a[i], y = b[i];
      if (x.length !== y.length) return false;
      var px = x.paths, py = y.paths;
      if (px || py) {
        if (!px || !py || px.length !== py.length) return false;
        for (var k = 0; k < px.length; k++) if (!px[k] || !sameSteps(px[k], py[k])) return false;
      }
      for (var j = 0; j < x.length; j++) {
        if (x[j] !== y[j] && !(px && described(x[j]) && described(y[j]) &&
                               Object.getPrototypeOf(x[j]) === Object.getPrototypeOf(y[j]))) return false;
      }
    }
    return true;
  }
  function Stage(canvas, real) {
    var self = this;
    var calls = [], last = null, shadow = {}, pending = false, forced = true;
    var methods = {};
    function flush() {
      pending = false;
      var batch = calls;
      calls = [];
      shadow = {};
      if (!forced && !othersDrew && same(batch, last)) { OrvanePace.drawn(false); return; }
      OrvanePace.drawn(true);
      forced = false;
      othersDrew = false;
      last = batch;
      for (var i = 0; i < batch.length; i++) {
        var c = batch[i];
        if (c[0] === '=') real[c[1]] = c[2];
        else real[c[0]].apply(real, c.slice(1));
      }
      othersDrew = false;
    }
    function record(call) {
      calls.push(call);
      if (!pending) { pending = true; queueMicrotask(flush); }
    }
    this.force = function () { forced = true; };
    this.drawPending = function () { if (calls.length) { forced = true; flush(); } };
    this.proxy = new Proxy(real, {
      get: function (target, name) {
        if (Object.prototype.hasOwnProperty.call(shadow, name)) return shadow[name];
        var value = real[name];
        if (typeof value !== 'function') return value;
        if (!methods[name]) {
          methods[name] = Drawing[name] ? function () {
            var call = [name];
            for (var i = 0; i < arguments.length; i++) {
              var a = arguments[i];
              call.push(a);
              if (described(a)) (call.paths || (call.paths = [])).push(a.steps ? share(a) : null);
            }
            record(call);
          } : Making[name] ? function () {
            // A pattern of a canvas takes that canvas's picture as it is now.
            var source = arguments[0];
            if (name === 'createPattern' && source instanceof HTMLCanvasElement) {
              for (var i = 0; i < stages.length; i++) if (stages[i].canvas === source) stages[i].drawPending();
            }
            return made(name, value.apply(real, arguments), arguments);
          } : function () {
            if (calls.length) { forced = true; flush(); }
            forced = true;
            return value.apply(real, arguments);
          };
        }
        return methods[name];
      },
      set: function (target, name, value) {
        shadow[name] = value;
        var call = ['=', name, value];
        if (described(value)) call.paths = [value.steps ? share(value) : null];
        record(call);
        return true;
      }
    });
    this.canvas = canvas;
    stages.push(self);
  }
  HTMLCanvasElement.prototype.getContext = function (type) {
    var ctx = nativeGetContext.apply(this, arguments);
    if (type !== '2d' || !ctx) return ctx;
    for (var i = 0; i < stages.length; i++) if (stages[i].canvas === this) return stages[i].proxy;
    return new Stage(this, ctx).proxy;
  };
  // A canvas given a size is cleared, even to the size it had.
  ['width', 'height'].forEach(function (name) {
    var d = Object.getOwnPropertyDescriptor(HTMLCanvasElement.prototype, name);
    Object.defineProperty(HTMLCanvasElement.prototype, name, {
      configurable: true, enumerable: d.enumerable, get: d.get,
      set: function (v) {
        for (var i = 0; i < stages.length; i++) if (stages[i].canvas === this) stages[i].force();
        d.set.call(this, v);
      }
    });
  });
})();
