(function () {
  'use strict';
  // The runtime hands the page every text it draws with (colours, blend and
  // line modes, filters) as UTF-8 from its memory, decoded by the engine's
  // decoder, whose every call crosses into the engine: for a still table a
  // seventh of the page's turns. A short run of ASCII bytes decodes to the
  // same characters whatever the decoder's options (no byte of it can be
  // malformed or a byte-order mark), so it is read here; anything else, and
  // any decoder used as a stream, goes to the engine's decoder.
  var Decoder = window.TextDecoder;
  if (!Decoder || !Decoder.prototype.decode) return;
  var decode = Decoder.prototype.decode;
  var MaxBytes = 64;
  var streaming = new WeakSet();
  Decoder.prototype.decode = function (input, options) {
    if (arguments.length === 1 && input instanceof Uint8Array && input.length <= MaxBytes &&
        input.buffer instanceof ArrayBuffer && this.encoding === 'utf-8' && !streaming.has(this)) {
      var n = input.length, i = 0;
      while (i < n && input[i] < 0x80) i++;
      if (i === n) return String.fromCharCode.apply(null, input);
    }
    if (options && options.stream) streaming.add(this);
    return decode.apply(this, arguments);
  };
})();
