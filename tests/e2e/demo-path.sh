#!/usr/bin/env bash
# The demo from login to exit on a private display, with real X input against
# the bundled movies, the demo site and the demo video servers: drive.sh checks
# what a person sees at each step; this script checks what the servers saw and
# how quickly the program ended after EXIT.
# Needs DISPLAY, ORVANE_DIST_DIR and ORVANE_SOURCE_DIR; screenshots go to $1.
# With --wayland the program runs natively on Wayland, in a weston nested in
# that display, which passes the display's input on. With --swf the login and
# game movies are the demo's SWF movies, played by the runtime, and the table
# takes its rounds from the site's table feed over an XMLSocket. With --gl
# the program draws with GL, as on a machine with a graphics card, the
# system's software GL standing in for one: the SWF runtime then draws with
# WebGL.
set -uo pipefail
shots=${1:?usage: demo-path.sh SHOTS_FOLDER [--wayland] [--swf] [--gl]}
wayland=0 swf=0 gl=0
for arg in "${@:2}"; do
    case $arg in
    --wayland) wayland=1 ;;
    --swf) swf=1 ;;
    --gl) gl=1 ;;
    *) echo "demo-path.sh: unknown option $arg" >&2; exit 2 ;;
    esac
done
export DEMO_DIST=$ORVANE_DIST_DIR
tmp=$(mktemp -d)
export DEMO_WORK=$tmp/work
mkdir -p "$DEMO_WORK" "$tmp/program"
. "$ORVANE_SOURCE_DIR/tools/demo/servers.sh"
. "$ORVANE_SOURCE_DIR/tools/demo/weston.sh"

client="" gl_watch=""
cleanup() {
    [ -n "$gl_watch" ] && kill "$gl_watch" 2>/dev/null
    if [ -n "$client" ] && kill -0 "$client" 2>/dev/null; then
        kill "$client" 2>/dev/null
        wait "$client" 2>/dev/null
    fi
    demo_stop_servers
    demo_stop_weston
    rm -rf "$tmp"
}
trap cleanup EXIT
failures=0
check() {
    if eval "$2"; then
        echo "ok: $1"
    else
        echo "FAILED: $1" >&2
        failures=$((failures + 1))
    fi
}

# A program folder of its own, so the build's s.ini stays as it is; its
# login-site.js is written fresh, so the check also covers that file.
for file in Orvane libHikPlayM4.so login.dll desk.dll; do
    cp "$ORVANE_DIST_DIR/$file" "$tmp/program/" || exit 1
done
if [ "$swf" = 1 ]; then
    # As an operator ships SWF movies: the runtime beside the program.
    cp "$ORVANE_DIST_DIR/../movies-swf/login.dll" "$ORVANE_DIST_DIR/../movies-swf/desk.dll" "$tmp/program/" || exit 1
    cp -r "$ORVANE_DIST_DIR/ruffle" "$tmp/program/ruffle" || exit 1
fi
demo_write_settings "$tmp/program" || exit 1
demo_check_ports || exit 1
demo_start_servers || exit 1

rm -rf "$shots"
start=()
drive=("$ORVANE_SOURCE_DIR/tools/demo/drive.sh")
if [ "$wayland" = 1 ]; then
    demo_start_weston || exit 1
    start=("${DEMO_WAYLAND_CLIENT[@]}")
    drive+=(--wayland)
fi
# The runtime draws filters only with WebGL.
[ "$gl" = 1 ] && [ "$swf" = 1 ] && drive+=(--filters)
if [ "$gl" = 1 ]; then
    # The toolkit's own variables take the GL path where the machine has no
    # GPU device; the engine blocks the software GL unless told otherwise.
    start+=(env QT_QUICK_BACKEND=rhi QTWEBENGINE_CHROMIUM_FLAGS=--ignore-gpu-blocklist)
    [ "$wayland" = 1 ] || start+=(QT_XCB_GL_INTEGRATION=xcb_glx)
fi
"${start[@]}" "$tmp/program/Orvane" &
client=$!
# Whether one of the program's processes has the system's GL driver loaded.
gl_seen() {
    local pids=" $client " changed=1 pid ppid
    while [ "$changed" = 1 ]; do
        changed=0
        while read -r pid ppid; do
            if [[ "$pids" == *" $ppid "* && "$pids" != *" $pid "* ]]; then
                pids+="$pid "
                changed=1
            fi
        done < <(ps -e -o pid=,ppid=)
    done
    for pid in $pids; do
        grep -qE '_dri\.so|libgallium' "/proc/$pid/maps" 2>/dev/null && return 0
    done
    return 1
}
if [ "$gl" = 1 ]; then
    ( for _ in $(seq 1 60); do
          if gl_seen; then touch "$tmp/gl-seen"; break; fi
          sleep 0.5
      done ) &
    gl_watch=$!
fi
# The SWF table keeps the HTML table's places: the driver reads them from desk.dll.
"${drive[@]}" --pid "$client" --shots "$shots" --movie "$ORVANE_DIST_DIR/desk.dll" | tee "$tmp/drive.out"
drive_rc=${PIPESTATUS[0]}
check "every step showed what it should" '[ "$drive_rc" -eq 0 ]'

# The movie waits 500 ms before it asks to exit. Sanitizer builds check the
# heap at exit and get a looser limit from the build.
limit=${ORVANE_E2E_EXIT_LIMIT_MS:-1500}
exit_ms=$(awk '$1 == "exit-ms" { print $2 }' "$tmp/drive.out")
check "the program ended within $limit ms of the click on EXIT (took ${exit_ms:-?} ms)" \
    '[ -n "$exit_ms" ] && [ "$exit_ms" -lt "$limit" ]'
# A driver that stopped early leaves the program running: end it, which
# fails the status check below.
kill -0 "$client" 2>/dev/null && kill "$client"
wait "$client"
client_status=$?
client=""
check "the program's exit status is 0 (got $client_status)" '[ "$client_status" -eq 0 ]'

# Channel 1 lives on the first loopback address of the server list.
check "the video server of channel 1 got its request" \
    'grep -Eq "^127\.0\.0\.1:[0-9]+ 1$" "$DEMO_WORK/video-127.0.0.1.log"'
check "the other video server was not asked for channel 1" \
    '! grep -Eq " 1$" "$DEMO_WORK/video-127.0.0.2.log" 2>/dev/null'
check "the site checked the login" 'grep -q "^POST /casino/login.jsp" "$DEMO_WORK/site.log"'
check "the site served the table log of user demo" \
    'grep -Eq "^GET /casino/pop_log.jsp\?(.*&)?user_name=demo(&|$)" "$DEMO_WORK/site.log"'
check "the table log was asked for table B1" \
    'grep -Eq "^GET /casino/pop_log.jsp\?.*fTable=B1(&|$)" "$DEMO_WORK/site.log"'

if [ "$swf" = 1 ]; then
    check "the SWF table connected to the table feed over its XMLSocket" \
        'grep -q "^XMLSOCKET connect" "$DEMO_WORK/site.log"'
    check "the SWF table showed rounds the feed sent" 'grep -Eq "^XMLSOCKET seen [0-9]+$" "$DEMO_WORK/site.log"'
fi

if [ "$gl" = 1 ]; then
    check "the program drew with the system's GL driver" '[ -e "$tmp/gl-seen" ]'
fi

if [ "$failures" -ne 0 ]; then
    echo "--- site log"; cat "$DEMO_WORK/site.log"
    echo "--- video logs"; cat "$DEMO_WORK"/video-*.log
    exit 1
fi
