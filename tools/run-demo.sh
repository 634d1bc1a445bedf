#!/usr/bin/env bash
# Runs the client against the bundled demo site: installs what is missing,
# builds, starts the demo web site and video servers on loopback, writes the
# program folder's s.ini for them and starts the client. Without a display the
# same demo runs on a private Xvfb and is played through X input, with a
# screenshot of each step. The servers stop when the client ends or on Ctrl-C.
#
# --swf plays the same demo with the login and game movies as SWF movies
# (movies/swf/*.hx, compiled in the build), from a program folder of their own;
# the SWF table takes its rounds from the site's table feed over an XMLSocket.
# --form NAME has the video servers send that stream form (the server's
# --form: cif, the default, hd at 720p, fullhd at 1080p and 5 Mbit/s).
#
# --wayland runs the client natively on Wayland, in a private weston drawn as
# one window on the display (without a display, on the private Xvfb, where the
# same tour is played through the Xvfb's input, which weston passes on).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
swf=0
wayland=0
usage() { echo "usage: run-demo.sh [--swf] [--wayland] [--form cif|hd|fullhd]" >&2; exit 2; }
while [ $# -gt 0 ]; do
    case $1 in
    --swf) swf=1 ;;
    --wayland) wayland=1 ;;
    --form) [ $# -ge 2 ] || usage; export DEMO_VIDEO_FORM=$2; shift ;;
    *) usage ;;
    esac
    shift
done
bash tools/install-deps.sh
cmake --preset default >/dev/null
# Only what the demo runs; the tests and benchmarks are the test command's.
cmake --build --preset default -j"$(nproc)" --target orvane_demo

export DEMO_DIST=$root/build/dist
# As root (the machines these scripts set up), the client runs only by this
# explicit choice, without the web engine's sandbox; a normal user keeps it.
if [ "$(id -u)" -eq 0 ]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
fi
export DEMO_WORK=$root/build/demo-run
mkdir -p "$DEMO_WORK"
. tools/demo/servers.sh
. tools/demo/xvfb.sh
. tools/demo/weston.sh

if ! demo_check_ports; then
    echo "The demo needs these ports free; stop what uses them and run again." >&2
    exit 1
fi

client=""
finish() {
    trap - EXIT INT TERM
    if [ -n "$client" ] && kill -0 "$client" 2>/dev/null; then
        kill "$client" 2>/dev/null || true
        wait "$client" 2>/dev/null || true
    fi
    demo_stop_servers
    demo_stop_weston
    demo_stop_xvfb
    echo "Demo servers stopped; their request logs are in $DEMO_WORK"
}
trap finish EXIT
trap 'exit 130' INT TERM

# The folder the client runs from: build/dist, or for --swf a folder holding
# the program, the runtime and the SWF movies as an operator would ship them.
program=$DEMO_DIST
if [ "$swf" = 1 ]; then
    program=$root/build/demo-swf
    rm -rf "$program"
    mkdir -p "$program"
    cp "$DEMO_DIST/Orvane" "$DEMO_DIST/libHikPlayM4.so" "$program/"
    cp -r "$DEMO_DIST/ruffle" "$program/ruffle"
    cp "$root/build/movies-swf/login.dll" "$root/build/movies-swf/desk.dll" "$program/"
fi

demo_start_servers
demo_write_settings "$program"
echo "Demo site on http://$DEMO_SITE_ADDR:$DEMO_SITE_PORT/, video on ${DEMO_VIDEO_ADDRS[*]} port $DEMO_VIDEO_PORT"
echo "Demo accounts: demo/demo, alice/wonderland, bob/builder"

# The client as a person starts it, or as a Wayland client of the private
# weston: on a person's display a window that leaves room for the desktop's
# own panels, on the private Xvfb the whole screen.
start_client() {
    if [ "$wayland" = 1 ]; then
        demo_start_weston "$@"
        "${DEMO_WAYLAND_CLIENT[@]}" "$program/Orvane" &
    else
        "$program/Orvane" &
    fi
    client=$!
}

if [ -n "${DISPLAY:-}" ]; then
    start_client 1280 960
    rc=0
    wait "$client" || rc=$?
    client=""
    exit $rc
fi

shots=$root/build/demo-shots
rm -rf "$shots"
if [ "$wayland" = 1 ]; then
    echo "No display: playing the demo on Wayland in a weston on a private Xvfb; screenshots go to $shots"
else
    echo "No display: playing the demo on a private Xvfb; screenshots go to $shots"
fi
rc=0
demo_start_xvfb
start_client
drive=(tools/demo/drive.sh --pid "$client" --shots "$shots")
# The SWF table keeps the HTML table's places: the driver reads them from desk.dll.
drive+=(--movie "$DEMO_DIST/desk.dll")
if [ "$wayland" = 1 ]; then
    drive+=(--wayland)
fi
"${drive[@]}" || rc=$?
if [ $rc -eq 0 ]; then
    echo "Demo played through; the screenshots of each step are in $shots"
else
    echo "The demo stopped at a step that did not show what it should; see $shots" >&2
fi
exit $rc
