"""The engine's remote debugging on loopback, just enough to run a script in a
movie's page and read its answer: the benchmark counts a page's drawing from
inside it without the page itself knowing of any benchmark."""
import base64
import json
import os
import socket
import struct
import time
import urllib.request

HOST = "127.0.0.1"


def free_port():
    with socket.socket() as s:
        s.bind((HOST, 0))
        return s.getsockname()[1]


def env_for(port):
    """What the program's environment needs for its pages to be reachable on the port."""
    return {"QTWEBENGINE_REMOTE_DEBUGGING": f"{HOST}:{port}"}


def pages(port, timeout=1.0):
    with urllib.request.urlopen(f"http://{HOST}:{port}/json", timeout=timeout) as r:
        return [p for p in json.loads(r.read()) if p.get("type") == "page"]


def find_page(port, match, timeout=20):
    """The first page whose address contains match, waiting for it."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            for p in pages(port):
                if match in p.get("url", "") and p.get("webSocketDebuggerUrl"):
                    return p
        except OSError:
            pass
        time.sleep(0.2)
    return None


class Session:
    """One WebSocket to a page's debugger; evaluate() runs an expression in its main world."""

    def __init__(self, ws_url, timeout=10):
        rest = ws_url.split("://", 1)[1]
        hostport, path = rest.split("/", 1)
        host, port = hostport.rsplit(":", 1)
        if host not in ("127.0.0.1", "localhost"):
            raise RuntimeError(f"not a loopback debugger: {ws_url}")
        self.sock = socket.create_connection((HOST, int(port)), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET /{path} HTTP/1.1\r\nHost: {hostport}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise RuntimeError("the debugger closed the connection")
            head += chunk
        head, self.buf = head.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise RuntimeError("the debugger refused the WebSocket")
        self.next_id = 1
        self.events = []

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _send(self, text):
        data = text.encode()
        mask = os.urandom(4)
        n = len(data)
        head = bytes([0x81])
        if n < 126:
            head += bytes([0x80 | n])
        elif n < 65536:
            head += bytes([0x80 | 126]) + struct.pack(">H", n)
        else:
            head += bytes([0x80 | 127]) + struct.pack(">Q", n)
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def _read(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise RuntimeError("the debugger closed the connection")
            self.buf += chunk
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def _message(self):
        parts = b""
        while True:
            b0, b1 = self._read(2)
            n = b1 & 0x7F
            if n == 126:
                n = struct.unpack(">H", self._read(2))[0]
            elif n == 127:
                n = struct.unpack(">Q", self._read(8))[0]
            payload = self._read(n)
            if b0 & 0x0F == 8:
                raise RuntimeError("the debugger closed the WebSocket")
            parts += payload
            if b0 & 0x80:
                return json.loads(parts)

    def call(self, method, **params):
        mid = self.next_id
        self.next_id += 1
        self._send(json.dumps({"id": mid, "method": method, "params": params}))
        while True:
            m = self._message()
            if m.get("id") == mid:
                if "error" in m:
                    raise RuntimeError(f"{method}: {m['error']}")
                return m.get("result", {})
            if "method" in m:
                self.events.append(m)

    def screen_frames(self, seconds):
        """Frames the page's view drew over seconds (its screencast: one for
        every frame the engine composited with something new in it)."""
        self.events = []
        self.call("Page.enable")
        self.call("Page.startScreencast", format="jpeg", quality=5, maxWidth=64, maxHeight=64)
        frames, end = 0, time.monotonic() + seconds
        self.sock.settimeout(0.2)
        try:
            while time.monotonic() < end:
                pending, self.events = self.events, []
                for m in pending:
                    if m.get("method") == "Page.screencastFrame":
                        frames += 1
                        self._send(json.dumps({"id": self.next_id, "method": "Page.screencastFrameAck",
                                               "params": {"sessionId": m["params"]["sessionId"]}}))
                        self.next_id += 1
                try:
                    m = self._message()
                    if "method" in m:
                        self.events.append(m)
                except socket.timeout:
                    pass
        finally:
            self.sock.settimeout(10)
            self.call("Page.stopScreencast")
        return frames / seconds

    def evaluate(self, expression, await_promise=False):
        r = self.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=await_promise)
        if r.get("exceptionDetails"):
            raise RuntimeError(f"the page's script failed: {r['exceptionDetails']}")
        return r.get("result", {}).get("value")
