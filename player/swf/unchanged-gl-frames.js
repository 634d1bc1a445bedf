(function () {
  'use strict';
  // Under WebGL the runtime builds and draws its whole stage for every movie
  // frame, changed or not; without a graphics card every such frame is
  // rasterised in software, and even with one it is built, submitted and
  // composited for nothing. A frame's calls (all the calls of one turn of the
  // page) are compared with the last frame's. Once a frame repeated its
  // predecessor, the next frames' calls are held back: a frame that repeats
  // the last one again is dropped (the canvas keeps showing the same picture),
  // and the first that differs reaches the context after the last frame held
  // back, so that the context ends up as the runtime drew it. The runtime draws
  // each frame whole from its stage, so a frame of the same calls with the
  // same data draws the same picture.
  var Classes = [window.WebGL2RenderingContext, window.WebGLRenderingContext].filter(Boolean);
  if (!Classes.length) return;
  // Calls that only set state, upload data or draw, and return nothing: these
  // can wait. Any other call (a query, a read, a compile) makes the calls held
  // back reach the context first, and the frame is drawn as it comes.
  var Deferrable = {};
  ('activeTexture bindBuffer bindBufferBase bindBufferRange bindFramebuffer bindRenderbuffer bindSampler bindTexture ' +
   'bindTransformFeedback bindVertexArray blendColor blendEquation blendEquationSeparate blendFunc blendFuncSeparate ' +
   'blitFramebuffer bufferData bufferSubData clear clearBufferfi clearBufferfv clearBufferiv clearBufferuiv clearColor ' +
   'clearDepth clearStencil colorMask compressedTexImage2D compressedTexImage3D compressedTexSubImage2D ' +
   'compressedTexSubImage3D copyBufferSubData copyTexImage2D copyTexSubImage2D copyTexSubImage3D cullFace depthFunc ' +
   'depthMask depthRange disable disableVertexAttribArray drawArrays drawArraysInstanced drawBuffers drawElements ' +
   'drawElementsInstanced drawRangeElements enable enableVertexAttribArray flush framebufferRenderbuffer ' +
   'framebufferTexture2D framebufferTextureLayer frontFace generateMipmap hint invalidateFramebuffer ' +
   'invalidateSubFramebuffer lineWidth pixelStorei polygonOffset readBuffer renderbufferStorage ' +
   'renderbufferStorageMultisample sampleCoverage samplerParameterf samplerParameteri scissor stencilFunc ' +
   'stencilFuncSeparate stencilMask stencilMaskSeparate stencilOp stencilOpSeparate texImage2D texImage3D ' +
   'texParameterf texParameteri texStorage2D texStorage3D texSubImage2D texSubImage3D uniform1f uniform1fv uniform1i ' +
   'uniform1iv uniform1ui uniform1uiv uniform2f uniform2fv uniform2i uniform2iv uniform2ui uniform2uiv uniform3f ' +
   'uniform3fv uniform3i uniform3iv uniform3ui uniform3uiv uniform4f uniform4fv uniform4i uniform4iv uniform4ui ' +
   'uniform4uiv uniformBlockBinding uniformMatrix2fv uniformMatrix2x3fv uniformMatrix2x4fv uniformMatrix3fv ' +
   'uniformMatrix3x2fv uniformMatrix3x4fv uniformMatrix4fv uniformMatrix4x2fv uniformMatrix4x3fv useProgram ' +
   'vertexAttrib1f vertexAttrib1fv vertexAttrib2f vertexAttrib2fv vertexAttrib3f vertexAttrib3fv vertexAttrib4f ' +
   'vertexAttrib4fv vertexAttribDivisor vertexAttribI4i vertexAttribI4iv vertexAttribI4ui vertexAttribI4uiv ' +
   'vertexAttribIPointer vertexAttribPointer viewport').split(' ').forEach(function (n) { Deferrable[n] = true; });
  // Objects are made at once (the runtime holds them); deleting waits like drawing.
  var Creates = /^create(Buffer|Texture|Framebuffer|Renderbuffer|VertexArray|Sampler|Query|TransformFeedback)$/;
  var Deletes = /^delete(Buffer|Texture|Framebuffer|Renderbuffer|VertexArray|Sampler|Query|TransformFeedback)$/;
  var Made = typeof Symbol === 'function' ? Symbol('made') : '__made';
  var State = typeof Symbol === 'function' ? Symbol('frames') : '__frames';
  var contexts = [];

  // An argument as it was when the call was made, to draw and to compare with.
  // Data the runtime's memory holds is copied; what can change unseen (an
  // image, a canvas) makes the frame one that cannot repeat another.
  function kept(frame, a) {
    if (a === null || typeof a !== 'object') return a;
    if (ArrayBuffer.isView(a)) {
      if (a instanceof DataView) { frame.unknown = true; return a; }
      return a.slice();
    }
    if (Array.isArray(a)) return a.slice();
    if (a[Made] || isGlObject(a)) return a;
    frame.unknown = true;
    return a;
  }
  var GlObjects = ['WebGLBuffer', 'WebGLTexture', 'WebGLFramebuffer', 'WebGLRenderbuffer', 'WebGLProgram', 'WebGLShader',
                   'WebGLUniformLocation', 'WebGLVertexArrayObject', 'WebGLSampler', 'WebGLQuery', 'WebGLSync',
                   'WebGLTransformFeedback'].map(function (n) { return window[n]; }).filter(Boolean);
  function isGlObject(a) {
    for (var i = 0; i < GlObjects.length; i++) if (a instanceof GlObjects[i]) return true;
    return false;
  }
  function sameData(x, y) {
    if (x.constructor !== y.constructor || x.byteLength !== y.byteLength) return false;
    var n = x.byteLength;
    var wide = n % 4 === 0;
    var u = wide ? new Uint32Array(x.buffer, x.byteOffset, n / 4) : new Uint8Array(x.buffer, x.byteOffset, n);
    var v = wide ? new Uint32Array(y.buffer, y.byteOffset, n / 4) : new Uint8Array(y.buffer, y.byteOffset, n);
    for (var i = 0; i < u.length; i++) if (u[i] !== v[i]) return false;
    return true;
  }
  // Objects made in a frame compare by the order they were made in; objects
  // of the frame before only where they are deleted; any other by identity.
  function sameArg(x, y, frame, last, deleting) {
    if (x === null || typeof x !== 'object' || y === null || typeof y !== 'object') return Object.is(x, y);
    var mx = x[Made], my = y[Made];
    if (mx || my) {
      if (!mx || !my) return false;
      if (mx.frame === frame.no && my.frame === last.no) return mx.index === my.index;
      if (deleting && mx.frame === frame.no - 1 && my.frame === last.no - 1) return mx.index === my.index;
      return x === y && mx.frame < last.no - 1;
    }
    if (ArrayBuffer.isView(x)) return ArrayBuffer.isView(y) && sameData(x, y);
    if (Array.isArray(x)) {
      if (!Array.isArray(y) || x.length !== y.length) return false;
      for (var i = 0; i < x.length; i++) if (!Object.is(x[i], y[i])) return false;
      return true;
    }
    return x === y;
  }
  function sameFrame(frame, last) {
    if (!last || frame.unknown || last.unknown || frame.calls.length !== last.calls.length) return false;
    for (var i = 0; i < frame.calls.length; i++) {
      var c = frame.calls[i], d = last.calls[i];
      if (c.fn !== d.fn || c.args.length !== d.args.length) return false;
      for (var j = 0; j < c.args.length; j++) if (!sameArg(c.args[j], d.args[j], frame, last, c.deletes)) return false;
    }
    return true;
  }

  function stateOf(gl) {
    var s = gl[State];
    if (!s) {
      // Frames are counted by context: "the frame before" is this context's.
      s = gl[State] = { gl: gl, frames: 0, frame: null, last: null, holding: false, lastHeld: false };
      contexts.push(s);
    }
    return s;
  }
  function frameOf(s) {
    if (!s.frame) {
      s.frame = { no: ++s.frames, calls: [], unknown: false, held: s.holding, made: 0 };
      queueMicrotask(function () { end(s); });
    }
    return s.frame;
  }
  function run(s, call) {
    return call.fn.apply(s.gl, call.args);
  }
  // The calls of a frame held back that never reached the context, but for
  // the deletions of the frame before's objects (done when it was dropped).
  function drawHeld(s, frame) {
    for (var i = 0; i < frame.calls.length; i++) {
      var c = frame.calls[i];
      if (!c.done) { c.done = true; run(s, c); }
    }
  }
  // The frame held back so far reaches the context, after the last one
  // dropped; the rest of the frame is drawn as it comes.
  function release(s) {
    var frame = s.frame;
    if (!frame || !frame.held) return;
    if (s.lastHeld && s.last) drawHeld(s, s.last);
    s.lastHeld = false;
    drawHeld(s, frame);
    frame.held = false;
    s.holding = false;
  }
  function end(s) {
    var frame = s.frame, last = s.last;
    var same = sameFrame(frame, last);
    if (frame.held && same) {
      // Dropped: the objects made before it that it deleted go now; the
      // frame before's deletions of its own objects too, since that frame
      // will never be drawn now.
      if (s.lastHeld) finishDeletes(s, last, false);
      finishDeletes(s, frame, true);
      s.lastHeld = true;
    } else {
      release(s);
    }
    s.frame = null;
    s.last = frame;
    s.holding = same;
    OrvanePace.drawn(!same);
  }
  // Deletions of objects made before the frame (onlyOlder), or all the rest.
  function finishDeletes(s, frame, onlyOlder) {
    for (var i = 0; i < frame.calls.length; i++) {
      var c = frame.calls[i];
      if (!c.deletes || c.done) continue;
      var made = c.args[0] && c.args[0][Made];
      if (onlyOlder && made && made.frame === frame.no) continue;
      c.done = true;
      run(s, c);
    }
  }
  function forget(s) {
    if (s.frame && s.frame.held) release(s);
    if (s.lastHeld && s.last) { drawHeld(s, s.last); s.lastHeld = false; }
    s.last = null;
    s.holding = false;
    if (s.frame) s.frame.unknown = true;
  }

  Classes.forEach(function (C) {
    Object.getOwnPropertyNames(C.prototype).forEach(function (name) {
      var d = Object.getOwnPropertyDescriptor(C.prototype, name);
      if (name === 'constructor' || typeof d.value !== 'function') return;
      var fn = d.value;
      var deferrable = !!Deferrable[name] || Deletes.test(name), creates = Creates.test(name), deletes = Deletes.test(name);
      C.prototype[name] = function () {
        var s = stateOf(this);
        var frame = frameOf(s);
        if (creates) {
          var made = fn.apply(this, arguments);
          if (made && typeof made === 'object') made[Made] = { frame: frame.no, index: frame.made++ };
          frame.calls.push({ fn: fn, args: [], done: true, deletes: false });
          return made;
        }
        if (!deferrable) {
          // What the runtime reads back must come from a context that drew everything before.
          release(s);
          frame.unknown = true;
          return fn.apply(this, arguments);
        }
        var args = new Array(arguments.length);
        for (var i = 0; i < arguments.length; i++) args[i] = kept(frame, arguments[i]);
        var call = { fn: fn, args: args, done: !frame.held, deletes: deletes };
        frame.calls.push(call);
        if (frame.held) return undefined;
        return fn.apply(this, args);
      };
    });
    // Calls of an extension's own reach the context as they come.
    var getExtension = C.prototype.getExtension;
    C.prototype.getExtension = function () {
      var ext = getExtension.apply(this, arguments);
      if (!ext || typeof ext !== 'object' || ext[State]) return ext;
      var gl = this;
      var proto = Object.getPrototypeOf(ext);
      Object.getOwnPropertyNames(proto).forEach(function (name) {
        var d = Object.getOwnPropertyDescriptor(proto, name);
        if (name === 'constructor' || !d || typeof d.value !== 'function') return;
        var fn = d.value;
        Object.defineProperty(ext, name, {
          configurable: true, writable: true,
          value: function () {
            var s = stateOf(gl);
            frameOf(s);
            release(s);
            s.frame.unknown = true;
            return fn.apply(this, arguments);
          }
        });
      });
      Object.defineProperty(ext, State, { value: true });
      return ext;
    };
  });
  // A canvas given a size is cleared, even to the size it had: what was
  // held back is drawn, and the next frame is drawn whatever it repeats.
  ['width', 'height'].forEach(function (name) {
    var d = Object.getOwnPropertyDescriptor(HTMLCanvasElement.prototype, name);
    Object.defineProperty(HTMLCanvasElement.prototype, name, {
      configurable: true, enumerable: d.enumerable, get: d.get,
      set: function (v) {
        for (var i = 0; i < contexts.length; i++) if (contexts[i].gl.canvas === this) forget(contexts[i]);
        d.set.call(this, v);
      }
    });
  });
})();
