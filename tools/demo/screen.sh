# Looking at and acting on the X display as a person would: windows by name,
# screenshots, colours of screen areas. Sourced by drive.sh.

# Prints the id of the first visible window whose name is exactly NAME.
screen_window() {
    xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1
}

# Waits up to SECONDS for a visible window named NAME and prints its id.
screen_wait_window() {
    local name=$1 seconds=$2 id _
    for _ in $(seq 1 $((seconds * 10))); do
        id=$(screen_window "$name")
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# Waits up to SECONDS until no visible window is named NAME.
screen_wait_gone() {
    local name=$1 seconds=$2 _
    for _ in $(seq 1 $((seconds * 10))); do
        [ -z "$(screen_window "$name")" ] && return 0
        sleep 0.1
    done
    return 1
}

# Prints "X Y W H" of a window in screen pixels.
screen_geometry() {
    xdotool getwindowgeometry --shell "$1" | awk -F= '
        $1 == "X" { x = $2 } $1 == "Y" { y = $2 } $1 == "WIDTH" { w = $2 } $1 == "HEIGHT" { h = $2 }
        END { print x, y, w, h }'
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
    xdotool mousemove --window "$1" "$2" "$3" sleep 0.1 click "$4"
}
