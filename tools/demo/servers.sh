# Starting and stopping the demo's loopback servers; sourced by run-demo.sh and
# by the end-to-end test. Needs DEMO_DIST (the program folder with the tools)
# and DEMO_WORK (a folder for the servers' output and request logs).

# The client always asks for video on port 5050; the login movie's site file
# names port 8082. Channels alternate between both loopback addresses. The
# site's table feed, which the SWF table reads over an XMLSocket, is on 8083
# (movies/swf/Desk.hx), an endpoint the demo's s.ini allows.
DEMO_SITE_ADDR=127.0.0.1
DEMO_SITE_PORT=8082
DEMO_FEED_PORT=8083
DEMO_VIDEO_ADDRS=(127.0.0.1 127.0.0.2)
DEMO_VIDEO_PORT=5050
# The video servers' stream form (orvane-video-server --form): cif, hd, fullhd.
DEMO_VIDEO_FORM=${DEMO_VIDEO_FORM:-cif}
DEMO_SERVER_LINE="127.0.0.1;127.0.0.1;127.0.0.2;127.0.0.1;127.0.0.2;127.0.0.1;127.0.0.2;127.0.0.1;127.0.0.2"
DEMO_PIDS=()

# True when something accepts connections on ADDR:PORT. Bash's own /dev/tcp is
# used because a fresh machine need not have ss or netstat.
demo_port_answers() {
    timeout 2 bash -c "exec 3<>/dev/tcp/$1/$2" 2>/dev/null
}

# Says which of the demo's ports are taken; fails when any is.
demo_check_ports() {
    local taken=0 addr port
    for port in "$DEMO_SITE_PORT" "$DEMO_FEED_PORT"; do
        if demo_port_answers "$DEMO_SITE_ADDR" "$port"; then
            echo "Port $port on $DEMO_SITE_ADDR is taken (is another demo running?)" >&2
            taken=1
        fi
    done
    for addr in "${DEMO_VIDEO_ADDRS[@]}"; do
        if demo_port_answers "$addr" "$DEMO_VIDEO_PORT"; then
            echo "Port $DEMO_VIDEO_PORT on $addr is taken (is another demo running?)" >&2
            taken=1
        fi
    done
    return $taken
}

# Waits until the server PID answers on ADDR:PORT; fails if it ended first.
demo_wait_listening() {
    local pid=$1 addr=$2 port=$3 _
    for _ in $(seq 1 200); do
        kill -0 "$pid" 2>/dev/null || return 1
        demo_port_answers "$addr" "$port" && return 0
        sleep 0.05
    done
    return 1
}

demo_start_one() {
    local name=$1 addr=$2 port=$3
    shift 3
    "$@" >"$DEMO_WORK/$name.out" 2>&1 &
    local pid=$!
    DEMO_PIDS+=("$pid")
    if ! demo_wait_listening "$pid" "$addr" "$port"; then
        echo "$name did not start on $addr:$port (port taken?):" >&2
        cat "$DEMO_WORK/$name.out" >&2
        return 1
    fi
}

# Starts the demo site (with its table feed) and one video server per
# loopback address. Their request logs are DEMO_WORK/site.log (the feed's
# clients as "XMLSOCKET ..." lines) and DEMO_WORK/video-ADDR.log.
demo_start_servers() {
    local addr
    demo_start_one demo-site "$DEMO_SITE_ADDR" "$DEMO_SITE_PORT" \
        "$DEMO_DIST/orvane-demo-site" --listen "$DEMO_SITE_ADDR" --port "$DEMO_SITE_PORT" \
        --log "$DEMO_WORK/site.log" --feed-port "$DEMO_FEED_PORT" || return 1
    demo_wait_listening "${DEMO_PIDS[-1]}" "$DEMO_SITE_ADDR" "$DEMO_FEED_PORT" || return 1
    for addr in "${DEMO_VIDEO_ADDRS[@]}"; do
        demo_start_one "video-$addr" "$addr" "$DEMO_VIDEO_PORT" \
            "$DEMO_DIST/orvane-video-server" --listen "$addr" --port "$DEMO_VIDEO_PORT" \
            --form "$DEMO_VIDEO_FORM" --log "$DEMO_WORK/video-$addr.log" || return 1
    done
}

# Stops what demo_start_servers started, and only that.
demo_stop_servers() {
    local pid
    for pid in "${DEMO_PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${DEMO_PIDS[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    DEMO_PIDS=()
}

# Writes FOLDER/s.ini for the demo servers, and the login movie's site file
# when the folder has none.
demo_write_settings() {
    local folder=$1
    "$DEMO_DIST/orvane-settings" write "$folder" --url "http://$DEMO_SITE_ADDR:$DEMO_SITE_PORT/" \
        --line "$DEMO_SERVER_LINE" --site demo --socket "$DEMO_SITE_ADDR:$DEMO_FEED_PORT" || return 1
    if [ ! -f "$folder/login-site.js" ]; then
        printf '%s\nwindow.ORVANE_LOGIN_SITE = "http://%s:%s/";\n' \
            '// The site the login screen checks credentials with: its base address, ending in "/".' \
            "$DEMO_SITE_ADDR" "$DEMO_SITE_PORT" >"$folder/login-site.js"
    fi
}
