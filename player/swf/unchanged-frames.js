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
  // The runtime builds its masks' paths afresh every frame: a path is
  // known by how it was built, so that the same mask compares as the same.
  var NativePath = window.Path2D;
  if (NativePath) {
    var Path = function (from) {
      var path = arguments.length ? new NativePath(from) : new NativePath();
      path.built = !arguments.length ? '' : typeof from === 'string' ? 's' + from + ';' :
                   from && typeof from.built === 'string' ? from.built : null;
      return path;
    };
    Path.prototype = NativePath.prototype;
    window.Path2D = Path;
    ['addPath', 'arc', 'arcTo', 'bezierCurveTo', 'closePath', 'ellipse', 'lineTo', 'moveTo', 'quadraticCurveTo',
     'rect', 'roundRect'].forEach(function (name) {
      var original = NativePath.prototype[name];
      if (!original) return;
      NativePath.prototype[name] = function () {
        if (typeof this.built === 'string') {
          var step = name;
          for (var i = 0; i < arguments.length; i++) {
            var a = arguments[i];
            if (a && typeof a.built === 'string') step += ',[' + a.built + ']';
            else if (a && typeof a === 'object' && 'a' in a) step += ',' + [a.a, a.b, a.c, a.d, a.e, a.f].join(' ');
            else if (a && typeof a === 'object') { this.built = null; return original.apply(this, arguments); }
            else step += ',' + a;
          }
          this.built += step + ';';
        }
        return original.apply(this, arguments);
      };
    });
  }
  function equal(x, y) {
    return x === y || (x instanceof NativePath && y instanceof NativePath && typeof x.built === 'string' &&
                       x.built === y.built);
  }
  function same(a, b) {
    if (!b || a.length !== b.length) return false;
    for (var i = 0; i < a.length; i++) {
      var x = a[i], y = b[i];
      if (x.length !== y.length) return false;
      for (var j = 0; j < x.length; j++) if (!equal(x[j], y[j])) return false;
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
    this.proxy = new Proxy(real, {
      get: function (target, name) {
        if (Object.prototype.hasOwnProperty.call(shadow, name)) return shadow[name];
        var value = real[name];
        if (typeof value !== 'function') return value;
        if (!methods[name]) {
          methods[name] = Drawing[name] ? function () {
            var call = [name];
            for (var i = 0; i < arguments.length; i++) call.push(arguments[i]);
            record(call);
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
        record(['=', name, value]);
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
