(function () {
  'use strict';
  // The runtime's canvas drawing makes a matrix for every shape it draws, and
  // hands it only to calls that read the six numbers of a 2D matrix (a path's
  // addPath, a pattern's setTransform, the context's setTransform), which take
  // any object with those members. An engine's matrix is a platform object,
  // made, wrapped and collected by the engine: for a still table that was a
  // fifth of the runtime's time. The matrices made here are plain objects with
  // the same members and the same numbers; whatever they cannot do alone (their
  // methods, the members of a 3D matrix) the engine's own class does for them.
  var Native = window.DOMMatrix;
  if (!Native || !Native.fromMatrix) return;
  var Plain = ['a', 'b', 'c', 'd', 'e', 'f'];
  var Aliases = { m11: 'a', m12: 'b', m21: 'c', m22: 'd', m41: 'e', m42: 'f' };
  // Members only a 3D matrix gives other values than these.
  var Depth = { m13: 0, m14: 0, m23: 0, m24: 0, m31: 0, m32: 0, m33: 1, m34: 0, m43: 0, m44: 1 };

  // Its six numbers are plain data members (which the engine's calls read
  // fastest); the runtime only ever gives them numbers.
  function Matrix(init) {
    if (!new.target) return Native.apply(this, arguments); // throws as the engine's class does
    var n = arguments.length;
    if (n === 0 || init === undefined) {
      this.a = 1; this.b = 0; this.c = 0; this.d = 1; this.e = 0; this.f = 0; this.depth = null;
      return;
    }
    if (n === 1 && (Array.isArray(init) || init instanceof Float64Array) && init.length === 6) {
      this.a = +init[0]; this.b = +init[1]; this.c = +init[2];
      this.d = +init[3]; this.e = +init[4]; this.f = +init[5]; this.depth = null;
      return;
    }
    // A text, 16 numbers, anything else: the engine's own matrix.
    return construct(arguments);
  }
  function construct(args) {
    return Reflect.construct(Native, args);
  }
  // Ours the same as the engine's for everyone who asks.
  Object.defineProperty(Matrix, Symbol.hasInstance, {
    value: function (x) { return x instanceof Native || (x !== null && typeof x === 'object' && proto.isPrototypeOf(x)); }
  });
  var proto = Matrix.prototype;
  Object.defineProperty(proto, 'depth', { writable: true, enumerable: false, value: null });
  function engines(m) {
    return m instanceof Native ? m : Native.fromMatrix(m);
  }
  // Takes over an engine's matrix's numbers.
  function adopt(m, from) {
    for (var i = 0; i < 6; i++) m[Plain[i]] = from[Plain[i]];
    if (from.is2D) { m.depth = null; return; }
    var depth = {};
    for (var k in Depth) depth[k] = from[k];
    m.depth = depth;
  }
  function plainOf(from) {
    var m = new Matrix();
    adopt(m, from);
    return m;
  }
  Object.keys(Aliases).forEach(function (name) {
    var to = Aliases[name];
    Object.defineProperty(proto, name, {
      configurable: true, enumerable: true,
      get: function () { return this[to]; },
      set: function (v) { this[to] = +v; }
    });
  });
  Object.keys(Depth).forEach(function (name) {
    Object.defineProperty(proto, name, {
      configurable: true, enumerable: true,
      get: function () { return this.depth ? this.depth[name] : Depth[name]; },
      set: function (v) {
        if (!this.depth) {
          var depth = {};
          for (var k in Depth) depth[k] = Depth[k];
          this.depth = depth;
        }
        this.depth[name] = +v;
      }
    });
  });
  Object.defineProperty(proto, 'is2D', {
    configurable: true, enumerable: true, get: function () { return !this.depth; }
  });
  Object.defineProperty(proto, 'isIdentity', {
    configurable: true, enumerable: true, get: function () { return engines(this).isIdentity; }
  });
  // Every method is the engine's, on an engine's matrix of the same numbers.
  [window.DOMMatrixReadOnly && window.DOMMatrixReadOnly.prototype, Native.prototype].forEach(function (p) {
    if (!p) return;
    Object.getOwnPropertyNames(p).forEach(function (name) {
      var d = Object.getOwnPropertyDescriptor(p, name);
      if (name === 'constructor' || typeof d.value !== 'function' || Object.prototype.hasOwnProperty.call(proto, name)) return;
      var changesItself = /Self$/.test(name) || name === 'setMatrixValue';
      Object.defineProperty(proto, name, {
        configurable: true, writable: true, enumerable: true,
        value: function () {
          var m = engines(this);
          var r = d.value.apply(m, arguments);
          if (changesItself) { adopt(this, m); return this; }
          return r instanceof Native ? plainOf(r) : r;
        }
      });
    });
  });
  ['fromMatrix', 'fromFloat32Array', 'fromFloat64Array'].forEach(function (name) {
    if (typeof Native[name] === 'function') Matrix[name] = function () { return Native[name].apply(Native, arguments); };
  });
  Object.defineProperty(proto, Symbol.toStringTag, { configurable: true, value: 'DOMMatrix' });
  Object.defineProperty(proto, 'constructor', { configurable: true, writable: true, value: Matrix });
  window.DOMMatrix = Matrix;
})();
