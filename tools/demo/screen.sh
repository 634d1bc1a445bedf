# Looking at and acting on the screen as a person would: windows by name,
# screenshots, colours of screen areas. Sourced by drive.sh.
#
# Input and screenshots always go through the X display in DISPLAY. Where the
# windows are is asked of whoever places them, chosen once by SCREEN_ON:
# "x11" (the default), the X server; "wayland", the weston nested in that X
# display (tools/demo/weston.sh), whose output lies 1:1 on the X screen from
# 0,0, so that its coordinates are X screen coordinates.

if [ "${SCREEN_ON:-x11}" = wayland ]; then
    # The compositor's top-level windows, one a line: "ID X Y W H", a tab and
    # the title, where ID is the client's PID and surface number. A window with
    # a frame the client draws itself (Qt's own decoration here) marks its
    # inside as the opaque part of its surface, so that part is its inside.
    screen_toplevels() {
        weston-debug scene-graph 2>/dev/null | awk -v q="'" '
            function flush() { if (id != "") printf "%s %d %d %d %d\t%s\n", id, x1, y1, x2 - x1, y2 - y1, title; id = "" }
            /^[\t ]*View [0-9]+ \(/ {
                flush()
                if (index($0, "(role xdg_toplevel,") == 0) next
                pid = $0; sub(/.*PID /, "", pid); sub(/,.*/, "", pid)
                sid = $0; sub(/.*surface ID /, "", sid); sub(/,.*/, "", sid)
                title = ""
                start = index($0, "top-level window " q)
                if (start > 0) {
                    title = substr($0, start + 18)
                    sub(/, 0x[0-9a-f]+\):$/, "", title)
                    end = 0
                    for (i = length(title); i > 0; i--) if (substr(title, i, 1) == q) { end = i; break }
                    title = substr(title, 1, end - 1)
                }
                id = pid "." sid
                next
            }
            id != "" && /^[\t ]*position: / {
                gsub(/[(),]/, " "); x1 = $2; y1 = $3; x2 = $5; y2 = $6
                next
            }
            id != "" && /^[\t ]*\[opaque: / {
                gsub(/[][(),:]/, " "); x1 = $2; y1 = $3; x2 = $5; y2 = $6
                next
            }
            END { flush() }'
    }

    # Prints the ids of the visible top-level windows.
    screen_windows() {
        screen_toplevels | awk '{ print $1 }'
    }

    # Prints the id of the first visible window whose title is exactly NAME.
    screen_window() {
        screen_toplevels | awk -F '\t' -v name="$1" '$2 == name { split($1, f, " "); print f[1]; exit }'
    }

    # Prints "X Y W H" of a window's inside in screen pixels.
    screen_geometry() {
        screen_toplevels | awk -v id="$1" '$1 == id { print $2, $3, $4, $5; exit }'
    }

    # Moves the pointer to X,Y relative to window WIN. The compositor has the
    # only say over windows, so the point is turned into a screen point here.
    # The pointer first leaves weston's X window and comes back: once the
    # surface under it has gone (the login window, after the login), the
    # nested weston takes no more motion from the X server until the pointer
    # enters its window anew, and every click after that would go nowhere.
    # Weston draws the pointer into its output, so the screenshots show it,
    # and a page shows what lies under the pointer (a hand, a lit zone) only
    # once the pointer moves over it: the pointer comes back one pixel off and
    # then moves onto the point, and the move ends once the client has had
    # the time to show both, so that the shots taken after it see the same.
    screen_move() {
        local x y _w _h sw sh
        read -r x y _w _h < <(screen_geometry "$1") || return 1
        read -r sw sh < <(xdotool getdisplaygeometry) || return 1
        xdotool mousemove $((sw - 1)) $((sh - 1)) sleep 0.05 mousemove $((x + $2 + 1)) $((y + $3)) \
            sleep 0.05 mousemove $((x + $2)) $((y + $3)) sleep 0.15
    }
else
    # Prints the ids of the visible windows.
    screen_windows() {
        xdotool search --onlyvisible --name '.*' 2>/dev/null
    }

    # Prints the id of the first visible window whose name is exactly NAME.
    screen_window() {
        xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1
    }

    # Prints "X Y W H" of a window in screen pixels.
    screen_geometry() {
        xdotool getwindowgeometry --shell "$1" | awk -F= '
            $1 == "X" { x = $2 } $1 == "Y" { y = $2 } $1 == "WIDTH" { w = $2 } $1 == "HEIGHT" { h = $2 }
            END { print x, y, w, h }'
    }

    # Moves the pointer to X,Y relative to window WIN.
    screen_move() {
        xdotool mousemove --window "$1" "$2" "$3"
    }
fi

# The waits below keep to the clock, not to a count of looks: on a loaded
# machine each look can take longer than its pause, and a wait counted in
# looks stretched a minute to two, past the test's own limit, where the
# test would have said nothing of why.

# Waits up to SECONDS for a visible window named NAME and prints its id.
screen_wait_window() {
    local name=$1 end=$((SECONDS + $2)) id
    while :; do
        id=$(screen_window "$name")
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.1
    done
}

# Waits up to SECONDS until no visible window is named NAME.
screen_wait_gone() {
    local name=$1 end=$((SECONDS + $2))
    while :; do
        [ -z "$(screen_window "$name")" ] && return 0
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.1
    done
}

screen_shot() {
    import -window root "$1"
}

# Prints the mean colour "R G B" (0-255) of a W x H area at X,Y of an image.
screen_mean() {
    local file=$1 x=$2 y=$3 w=$4 h=$5
    convert "$file" -crop "${w}x${h}+${x}+${y}" +repage -scale 1x1\! -depth 8 \
        -format '%[fx:int(255*r+0.5)] %[fx:int(255*g+0.5)] %[fx:int(255*b+0.5)]' info:
}

# True when colour "R G B" lies within TOLERANCE of each channel of the expected one.
screen_colour_near() {
    local got=$1 want=$2 tolerance=$3
    awk -v got="$got" -v want="$want" -v t="$tolerance" 'BEGIN {
        split(got, g, " "); split(want, w, " ");
        for (i = 1; i <= 3; i++) { d = g[i] - w[i]; if (d < 0) d = -d; if (d > t) exit 1 }
        exit 0 }'
}

# Saves the W x H area at X,Y of an image to OUT.
screen_crop() {
    convert "$1" -crop "${4}x${5}+${2}+${3}" +repage "$6"
}

# Prints how many pixels of two same-sized images differ noticeably.
screen_diff() {
    compare -metric AE -fuzz 12% "$1" "$2" null: 2>&1 | awk '{ print int($1) }'
}

# Prints the spread (standard deviation, 0-255) of the grey levels of an area:
# near 0 for a plain area, larger when something is drawn there.
screen_spread() {
    convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -colorspace Gray \
        -format '%[fx:int(255*standard_deviation+0.5)]' info:
}

# Clicks BUTTON (1 left, 3 right) at X,Y relative to window WIN.
screen_click() {
    screen_move "$1" "$2" "$3" || return 1
    xdotool sleep 0.1 click "$4"
}

# Prints "W H" of the screen.
screen_size() {
    xdotool getdisplaygeometry
}
