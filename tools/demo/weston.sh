# A private Wayland desktop for the demo: weston with its X11 backend, as one
# window on the X display in DISPLAY (the demo's private Xvfb, or a person's
# own display). A headless weston takes no input at all; a nested one takes the
# X display's, so X input (xdotool) on that display reaches the Wayland
# clients, and a screenshot of the display shows the compositor's output.
# Sourced by run-demo.sh and the end-to-end test; needs DISPLAY and DEMO_WORK.
DEMO_WESTON_PID=""
DEMO_WESTON_RUNTIME=""
DEMO_WESTON_INI="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/weston.ini"

# Starts weston with an output of WIDTH x HEIGHT, by default the X screen
# less its last column and row, so that on a display without a window manager
# the output lies 1:1 on the screen from 0,0 and the pointer still has a place
# outside it (screen.sh). Exports WAYLAND_DISPLAY and XDG_RUNTIME_DIR for it;
# DISPLAY stays for the X tools, the client is started without it.
demo_start_weston() {
    local width=${1:-} height=${2:-} socket=wayland-orvane-demo-$$ _
    if [ -z "$width" ]; then
        read -r width height < <(xdotool getdisplaygeometry) || return 1
        width=$((width - 1)) height=$((height - 1))
    fi
    DEMO_WESTON_RUNTIME=$(mktemp -d)
    chmod 0700 "$DEMO_WESTON_RUNTIME"
    # --debug lets weston-debug print the scene graph, where the windows' places are.
    XDG_RUNTIME_DIR=$DEMO_WESTON_RUNTIME weston --backend=x11-backend.so --use-pixman --debug \
        --width="$width" --height="$height" --socket="$socket" --config="$DEMO_WESTON_INI" \
        >"$DEMO_WORK/weston.out" 2>&1 &
    DEMO_WESTON_PID=$!
    for _ in $(seq 1 200); do
        [ -S "$DEMO_WESTON_RUNTIME/$socket" ] && break
        kill -0 "$DEMO_WESTON_PID" 2>/dev/null || break
        sleep 0.05
    done
    if [ ! -S "$DEMO_WESTON_RUNTIME/$socket" ]; then
        echo "weston did not start:" >&2
        cat "$DEMO_WORK/weston.out" >&2
        return 1
    fi
    export XDG_RUNTIME_DIR=$DEMO_WESTON_RUNTIME WAYLAND_DISPLAY=$socket
}

demo_stop_weston() {
    if [ -n "$DEMO_WESTON_PID" ]; then
        kill "$DEMO_WESTON_PID" 2>/dev/null || true
        wait "$DEMO_WESTON_PID" 2>/dev/null || true
        DEMO_WESTON_PID=""
    fi
    if [ -n "$DEMO_WESTON_RUNTIME" ]; then
        rm -rf "$DEMO_WESTON_RUNTIME"
        DEMO_WESTON_RUNTIME=""
    fi
}

# The command prefix that starts a client as in a person's Wayland session:
# the toolkit picks its wayland platform by itself, with no X display to fall
# back on. A prefix and not a function, so that "$!" of a client started in
# the background is the client's own process (env replaces itself with it).
DEMO_WAYLAND_CLIENT=(env -u DISPLAY -u QT_QPA_PLATFORM XDG_SESSION_TYPE=wayland)
