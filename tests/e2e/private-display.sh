#!/usr/bin/env bash
# The private X displays of the tests (tools/with-xvfb, in DISPLAY) and of the
# headless demo (tools/demo/xvfb.sh) keep a connection that is still being set
# up when the display's last client leaves. The drivers poll the display with
# short-lived X tools while the program connects; a server that reset as the
# last of them left closed the program's connection, and the program aborted
# with "could not connect to display".
# Needs DISPLAY and ORVANE_SOURCE_DIR.
set -uo pipefail
failures=0
tmp=$(mktemp -d)
export DEMO_WORK=$tmp
. "$ORVANE_SOURCE_DIR/tools/demo/xvfb.sh"
trap 'demo_stop_xvfb; rm -rf "$tmp"' EXIT

# Opens a connection to display $1 and sends nothing; a whole client comes and
# goes on that display; only then is the connection's set-up sent. Exit 0
# when the server answers it with success.
half_open_survives() {
    python3 - "$1" <<'EOF'
import socket, struct, subprocess, sys, time
number = sys.argv[1].lstrip(":").split(".")[0]
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect("/tmp/.X11-unix/X" + number)
subprocess.run(["xdpyinfo", "-display", sys.argv[1]], stdout=subprocess.DEVNULL, check=True)
# The server notices the other client's end on its own time.
time.sleep(0.5)
s.settimeout(10)
try:
    # Little-endian, protocol 11.0, no authorisation.
    s.sendall(struct.pack("<BxHHHHxx", ord("l"), 11, 0, 0, 0))
    status = s.recv(1)
except OSError:
    status = b""
sys.exit(0 if status == b"\x01" else 1)
EOF
}

check() {
    if half_open_survives "$2"; then
        echo "ok: $1"
    else
        echo "FAILED: $1" >&2
        failures=$((failures + 1))
    fi
}

check "the tests' display ($DISPLAY) keeps a connection being set up when its last client leaves" "$DISPLAY"
demo_start_xvfb || exit 1
check "the demo's display ($DISPLAY) keeps a connection being set up when its last client leaves" "$DISPLAY"
[ "$failures" -eq 0 ]
