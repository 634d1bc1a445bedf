# A private Xvfb for the headless demo, owned by the script that sources this,
# so that Ctrl-C can take it down with everything else.
DEMO_XVFB_PID=""

# Starts Xvfb on a free display number and exports DISPLAY for it. With
# -noreset, as in tools/with-xvfb: the tour's short-lived X tools end while the
# client (or weston) connects, and a server reset would close that connection.
demo_start_xvfb() {
    local number_file _
    number_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$number_file" 2>"$DEMO_WORK/xvfb.out" &
    DEMO_XVFB_PID=$!
    for _ in $(seq 1 200); do
        [ -s "$number_file" ] && break
        kill -0 "$DEMO_XVFB_PID" 2>/dev/null || break
        sleep 0.05
    done
    if [ ! -s "$number_file" ]; then
        rm -f "$number_file"
        echo "Xvfb did not start:" >&2
        cat "$DEMO_WORK/xvfb.out" >&2
        return 1
    fi
    DISPLAY=":$(tr -d '\n' <"$number_file")"
    export DISPLAY
    rm -f "$number_file"
}

demo_stop_xvfb() {
    if [ -n "$DEMO_XVFB_PID" ]; then
        kill "$DEMO_XVFB_PID" 2>/dev/null || true
        wait "$DEMO_XVFB_PID" 2>/dev/null || true
        DEMO_XVFB_PID=""
    fi
}
