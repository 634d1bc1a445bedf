  // The wire of the movies' http between the page and the client, one form
  // for both kinds of movie (the client's half is network/PageWire): a
  // request is {method, url, headers: [[name, value], ...], body: base64},
  // an answer {answered, reason, url, elsewhere} and, when answered,
  // {status, statusText, redirected, contentType, body: base64}. Its caps are
  // the client's (OrvaneLimits, handed over with this script).
  var HttpWire = (function (limits) {
    // Bodies travel as base64, so that binary ones (AMF) arrive as they are.
    function toBase64(bytes) {
      var parts = [];
      for (var i = 0; i < bytes.length; i += 0x8000)
        parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)));
      return btoa(parts.join(''));
    }
    function fromBase64(text) {
      var binary = atob(text || '');
      var out = new Uint8Array(binary.length);
      for (var i = 0; i < binary.length; ++i) out[i] = binary.charCodeAt(i);
      return out;
    }
    function failure(url, reason) {
      return new TypeError('Failed to fetch ' + url + (reason ? ': ' + reason : ''));
    }
    // Why a value is no request within the caps, or '' when it is one. The
    // client checks it again; this keeps what crosses the channel bounded.
    function fault(value) {
      if (!value || typeof value !== 'object') return 'not a request';
      if (typeof value.method !== 'string' || value.method.length > limits.maxMethodBytes) return 'only GET and POST';
      if (typeof value.url !== 'string' || value.url.length > limits.maxUrlBytes) return 'the address is too long';
      if (typeof value.body !== 'string' || value.body.length > limits.maxBodyText)
        return 'the request body is too large';
      if (!Array.isArray(value.headers) || value.headers.length > limits.maxHeaders) return 'too many headers';
      for (var i = 0; i < value.headers.length; ++i) {
        var pair = value.headers[i];
        if (!Array.isArray(pair) || pair.length !== 2 || typeof pair[0] !== 'string' || typeof pair[1] !== 'string')
          return 'a header is not a name and a value';
        if (pair[0].length + pair[1].length > limits.maxHeaderBytes) return 'a header is too long';
      }
      return '';
    }
    // A plain copy of a request that passed fault().
    function copy(value) {
      return {
        method: value.method, url: value.url, body: value.body,
        headers: value.headers.map(function (pair) { return [pair[0], pair[1]]; })
      };
    }
    // The page's Request in the wire's form; rejects when over the caps.
    function encode(request) {
      return request.arrayBuffer().then(function (buffer) {
        // Counted in bytes before it is encoded: the text's cap alone lets a
        // byte or two more through.
        if (buffer.byteLength > limits.maxBodyBytes) throw failure(request.url, 'the request body is too large');
        var headers = [];
        request.headers.forEach(function (value, name) { headers.push([name, value]); });
        var wire = { method: request.method, url: request.url, headers: headers,
                     body: toBase64(new Uint8Array(buffer)) };
        var why = fault(wire);
        if (why) throw failure(request.url, why);
        return wire;
      });
    }
    // The client's answer as the page's Response; throws when it is none.
    function response(answer) {
      var status = answer.status;
      var body = status === 204 || status === 205 || status === 304 ? null : fromBase64(answer.body);
      var headers = { 'Content-Length': String(body ? body.length : 0) };
      if (answer.contentType) headers['Content-Type'] = answer.contentType;
      var out = new Response(body, { status: status, statusText: answer.statusText || '', headers: headers });
      Object.defineProperty(out, 'url', { value: answer.url });
      Object.defineProperty(out, 'redirected', { value: !!answer.redirected });
      return out;
    }
    return Object.freeze({ fault: fault, copy: copy, encode: encode, response: response, failure: failure });
  })(OrvaneLimits);
