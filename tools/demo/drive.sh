#!/usr/bin/env bash
# Plays the demo as a person would, on the display in DISPLAY, against a
# running client: logs in, starts a channel and waits for its picture,
# chooses a chip on the rack, places it and takes it back with a right click,
# waits for a round's result on the bead road, opens the table's log and
# closes it, and exits. Saves a screenshot of each step and fails at the first
# step that does not show what a person would expect.
#
# --wayland: the client is a Wayland client of a weston nested in that display
# (tools/demo/weston.sh), which places its windows.
# --filters: the table is drawn by a renderer that draws filters (the SWF
# runtime on WebGL): the chosen chip's glow must show beyond its ring.
#
# Usage: drive.sh --pid PID --shots DIR [--movie DESK] [--user NAME]
#                 [--password WORD] [--channel N] [--wayland] [--filters]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)

usage="usage: drive.sh --pid PID --shots DIR [--movie DESK] [--user NAME] [--password WORD] [--channel N] [--wayland] [--filters]"
pid="" shots="" movie="$here/../../movies/desk.dll" user=demo password=demo channel=1 filters=0
SCREEN_ON=x11
while [ $# -gt 0 ]; do
    case $1 in
    --pid) pid=$2; shift ;;
    --shots) shots=$2; shift ;;
    --movie) movie=$2; shift ;;
    --user) user=$2; shift ;;
    --password) password=$2; shift ;;
    --channel) channel=$2; shift ;;
    --wayland) SCREEN_ON=wayland ;;
    --filters) filters=1 ;;
    *) echo "drive.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
if [ -z "$pid" ] || [ -z "$shots" ] || [ ! -f "$movie" ]; then
    echo "$usage" >&2
    exit 2
fi
. "$here/screen.sh"
mkdir -p "$shots"

# What the windows and the game movie look like. The video panel lies on the
# movie's camera frame; the top rows of every channel's picture are its plain
# background colour (tools/video-server/ChannelLook.h).
readonly LOGIN_TITLE="Orvane" LOGIN_SIZE="409 300"
readonly GAME_SIZE="1024 768" LOG_TITLE="FrmLog" LOG_SIZE="405 435"
readonly PANEL_X=515 PANEL_Y=43 PANEL_W=248 PANEL_H=190
readonly CHANNEL_COLOURS=("200 40 40" "40 170 60" "40 60 200" "210 190 30" "180 40 180" "30 180 190"
    "230 120 20" "120 120 120")
# The BANKER zone, and where the movie stacks its chips.
readonly ZONE_X=858 ZONE_Y=504 CHIP_AREA=44
# The chip rack on the lower rail: the 50 chosen at first, the 500 the tour
# chooses; the chosen one has a gold ring of radius 36 around it.
readonly RACK_Y=640 FIRST_CHIP_X=426 CHOSEN_CHIP_X=598 RING_R=36 GOLD="243 210 122"
# The bead road's first cell, empty (cream) until a round's result is on it.
readonly ROAD_X=31 ROAD_Y=251 ROAD_EMPTY="244 240 228"
readonly BEAD_COLOURS=("192 57 43" "45 108 223" "30 158 80")

step=0
last_shot=""
shoot() {
    step=$((step + 1))
    last_shot=$(printf '%s/%02d-%s.png' "$shots" "$step" "$1")
    screen_shot "$last_shot"
    echo "step $step: $2 -> $last_shot"
}
fail() {
    screen_shot "$shots/failed.png" 2>/dev/null
    echo "FAILED: $1 (screen at $shots/failed.png)" >&2
    exit 1
}
alive() {
    [ -d "/proc/$1" ] && [ "$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)" != Z ]
}

# Centre "X Y" of the movie's button with the given command and argument, read
# from the movie's own markup: the stage is 1024 x 768 and the game window is
# borderless at that size, so page pixels are window pixels.
movie_button() {
    local line
    line=$(grep -m 1 "data-cmd=\"$1\" data-arg=\"$2\"" "$movie") || return 1
    sed -E 's/.*left:([0-9]+)px;top:([0-9]+)px;width:([0-9]+)px;height:([0-9]+)px.*/\1 \2 \3 \4/' <<<"$line" |
        awk 'NF == 4 { print $1 + int($3 / 2), $2 + int($4 / 2) }'
}

# Descendants of a process (the web engine's helpers), to see them gone at the end.
descendants() {
    local parent=$1 child
    for child in $(awk -v p="$parent" '$4 == p { print $1 }' /proc/[0-9]*/stat 2>/dev/null); do
        echo "$child"
        descendants "$child"
    done
}

# 1. The login window.
login=$(screen_wait_window "$LOGIN_TITLE" 60) || fail "no login window titled \"$LOGIN_TITLE\""
read -r lx ly lw lh < <(screen_geometry "$login")
[ "$lw $lh" = "$LOGIN_SIZE" ] || fail "the login window is $lw x $lh, not 409 x 300"
# The movie draws itself some time after the window appears: a SWF movie only
# once the runtime has loaded, which a busy machine can stretch to seconds.
# A window drawn with GL may get a surface of its own once its web view is
# made (the compositor then names it anew): it is looked up by its title again.
drawn=0
for _ in $(seq 1 60); do
    sleep 0.5
    login=$(screen_window "$LOGIN_TITLE") || continue
    [ -n "$login" ] || continue
    read -r lx ly lw lh < <(screen_geometry "$login")
    screen_shot "$shots/probe.png"
    if [ "$(screen_spread "$shots/probe.png" "$lx" "$ly" "$lw" "$lh")" -gt 10 ]; then
        drawn=1
        break
    fi
done
rm -f "$shots/probe.png"
[ "$drawn" = 1 ] || fail "the login window shows no movie"
sleep 1 # the movie's fields take input once its first frame has run
shoot login "the login window at $lx,$ly ($lw x $lh)"

# 2. The demo account typed into the movie's fields.
screen_click "$login" 205 124 1
xdotool type --delay 60 "$user"
xdotool key Tab
xdotool type --delay 60 "$password"
sleep 0.3
shoot credentials "user \"$user\" and a password typed"
xdotool key Return

# 3. The game window.
game="" _tries=0
for _ in $(seq 1 300); do
    for w in $(screen_windows); do
        read -r gx gy gw gh < <(screen_geometry "$w")
        if [ "$gw $gh" = "$GAME_SIZE" ]; then game=$w; break 2; fi
    done
    sleep 0.1
done
[ -n "$game" ] || fail "no game window of 1024 x 768 after the login"
screen_wait_gone "$LOGIN_TITLE" 10 || fail "the login window stayed open"
read -r sw sh < <(screen_size)
sleep 3 # the table movie loads and deals its first round
shoot table "the game window at $gx,$gy on a $sw x $sh screen"
# A Wayland compositor places windows itself and lets no client place one, so
# the client's own centring holds on X11 only.
if [ "$SCREEN_ON" = x11 ] && { [ "$gx" -ne $(((sw - gw) / 2)) ] || [ "$gy" -ne $(((sh - gh) / 2)) ]; }; then
    fail "the game window is not centred ($gx,$gy)"
fi

# 4. A channel's picture in the video panel.
read -r bx by < <(movie_button startVideo "$channel") || fail "no button for channel $channel in $movie"
want=${CHANNEL_COLOURS[$((channel - 1))]}
# The picture's plain top rows, scaled from 288 picture rows to the panel.
panel_colour() {
    screen_mean "$1" $((gx + PANEL_X + 24)) $((gy + PANEL_Y + 4)) $((PANEL_W - 48)) $((PANEL_H * 56 / 288 - 8))
}
seen=$(panel_colour "$shots/03-table.png")
screen_colour_near "$seen" "$want" 30 && fail "the panel shows channel $channel's colour before it was asked for"
screen_click "$game" "$bx" "$by" 1
shown=0
for try in $(seq 1 60); do
    sleep 0.5
    # Should a click on the nested weston still go nowhere (its pointer after
    # the login window goes, see screen.sh), a person would click again.
    if [ "$SCREEN_ON" = wayland ] && [ $((try % 10)) = 0 ]; then
        screen_move "$game" $((bx + 5)) $((by + 5))
        screen_click "$game" "$bx" "$by" 1
    fi
    screen_shot "$shots/probe.png"
    seen=$(panel_colour "$shots/probe.png")
    if screen_colour_near "$seen" "$want" 30; then
        shown=1
        break
    fi
done
rm -f "$shots/probe.png"
[ "$shown" = 1 ] || fail "channel $channel's colour $want never showed in the panel (last $seen)"
shoot video "channel $channel's picture in the panel (colour $seen)"

# 5. The 500 chip chosen on the rack: the gold ring leaves the 50 for it.
ring_top() {
    screen_mean "$1" $((gx + $2 - 2)) $((gy + RACK_Y - RING_R - 1)) 5 2
}
screen_colour_near "$(ring_top "$shots/04-video.png" "$FIRST_CHIP_X")" "$GOLD" 40 ||
    fail "the first chip chosen (50) has no gold ring"
screen_click "$game" "$CHOSEN_CHIP_X" "$RACK_Y" 1
chosen=0
for _ in $(seq 1 20); do
    sleep 0.2
    screen_shot "$shots/probe.png"
    if screen_colour_near "$(ring_top "$shots/probe.png" "$CHOSEN_CHIP_X")" "$GOLD" 40 &&
        ! screen_colour_near "$(ring_top "$shots/probe.png" "$FIRST_CHIP_X")" "$GOLD" 80; then
        chosen=1
        break
    fi
done
rm -f "$shots/probe.png"
[ "$chosen" = 1 ] || fail "a click on the 500 chip did not move the gold ring to it"
shoot chosen "the 500 chip chosen on the rack"
if [ "$filters" = 1 ]; then
    # Just beyond the ring the glow lights the rail; beside an unchosen chip
    # the rail keeps its own colour.
    beside() {
        screen_mean "$last_shot" $((gx + $1 + RING_R + 3)) $((gy + RACK_Y - 1)) 3 3
    }
    read -r glow _ < <(beside "$CHOSEN_CHIP_X")
    read -r plain _ < <(beside "$FIRST_CHIP_X")
    [ "$glow" -gt $((plain + 20)) ] || fail "no glow around the chosen chip (red $glow beside it, $plain by another)"
    echo "the chosen chip glows (red $glow beside it, $plain by another)"
fi

# 6. A chip on the BANKER zone, taken back with a right click. Chips only go
# down while bets are open, so the click is repeated until one lands.
zx=$((gx + ZONE_X - CHIP_AREA / 2)) zy=$((gy + ZONE_Y - CHIP_AREA / 2 - 10))
screen_move "$game" "$ZONE_X" "$ZONE_Y"
place_chip() {
    for _ in $(seq 1 60); do
        screen_shot "$shots/before.png"
        screen_crop "$shots/before.png" "$zx" "$zy" "$CHIP_AREA" $((CHIP_AREA + 10)) "$shots/empty.png"
        screen_click "$game" "$ZONE_X" "$ZONE_Y" 1
        sleep 0.4
        screen_shot "$shots/after.png"
        screen_crop "$shots/after.png" "$zx" "$zy" "$CHIP_AREA" $((CHIP_AREA + 10)) "$shots/chip.png"
        [ "$(screen_diff "$shots/empty.png" "$shots/chip.png")" -gt 300 ] && return 0
        sleep 0.6
    done
    return 1
}
# The right click clears at once; a longer wait would also see the chips go
# when the round ends and the movie takes them in, right click or not.
clear_chips() {
    screen_click "$game" "$ZONE_X" "$ZONE_Y" 3
    for _ in $(seq 1 6); do
        sleep 0.2
        screen_shot "$shots/probe.png"
        screen_crop "$shots/probe.png" "$zx" "$zy" "$CHIP_AREA" $((CHIP_AREA + 10)) "$shots/now.png"
        if [ "$(screen_diff "$shots/empty.png" "$shots/now.png")" -lt 60 ] &&
            [ "$(screen_diff "$shots/chip.png" "$shots/now.png")" -gt 300 ]; then
            return 0
        fi
    done
    return 1
}
# Bets may close between the chip landing and the right click, and then the
# movie keeps the chips: a right click that never clears fails every round.
cleared=0
for round in 1 2 3; do
    place_chip || fail "a left click on the BANKER zone never placed a chip"
    chip_shot=$(printf '%s/%02d-chip.png' "$shots" $((step + 1)))
    mv "$shots/after.png" "$chip_shot"
    if clear_chips; then
        cleared=1
        break
    fi
    echo "round $round: the chips stayed after the right click; bets may have closed, trying the next round"
    sleep 5
done
step=$((step + 1))
echo "step $step: a chip on the BANKER zone -> $chip_shot"
# The chip placed is the chosen one: the 500's purple, not the 50's red.
read -r cr _ cb < <(screen_mean "$chip_shot" $((gx + ZONE_X - 10)) $((gy + ZONE_Y - 10)) 20 20)
[ "$cb" -gt $((cr + 20)) ] || fail "the chip on the BANKER zone is not the chosen 500 (mean red $cr, blue $cb)"
rm -f "$shots/probe.png" "$shots/before.png" "$shots/empty.png" "$shots/chip.png" "$shots/now.png"
[ "$cleared" = 1 ] || fail "a right click on the BANKER zone did not clear its chips"
shoot cleared "the right click cleared the BANKER zone"

# 7. A round's result on the bead road: its first bead in the winner's colour.
road=0
for _ in $(seq 1 60); do
    screen_shot "$shots/probe.png"
    bead=$(screen_mean "$shots/probe.png" $((gx + ROAD_X - 7)) $((gy + ROAD_Y - 2)) 3 4)
    if ! screen_colour_near "$bead" "$ROAD_EMPTY" 40; then
        for colour in "${BEAD_COLOURS[@]}"; do
            screen_colour_near "$bead" "$colour" 40 && road=1
        done
        [ "$road" = 1 ] && break
    fi
    sleep 0.5
done
rm -f "$shots/probe.png"
[ "$road" = 1 ] || fail "no round's result reached the bead road (its first cell shows $bead)"
shoot road "a round's winner on the bead road"

# 8. The table's log.
read -r bx by < <(movie_button showLog B1) || fail "no TABLE LOG button in $movie"
screen_click "$game" "$bx" "$by" 1
log=$(screen_wait_window "$LOG_TITLE" 30) || fail "no log window after TABLE LOG"
read -r wx wy ww wh < <(screen_geometry "$log")
[ "$ww $wh" = "$LOG_SIZE" ] || fail "the log window is $ww x $wh, not 405 x 435"
drawn=0
for _ in $(seq 1 40); do
    sleep 0.5
    screen_shot "$shots/probe.png"
    # The page fills the browser area once it has loaded.
    if [ "$(screen_spread "$shots/probe.png" $((wx + 2)) $((wy + 2)) 400 390)" -gt 10 ]; then
        drawn=1
        break
    fi
done
rm -f "$shots/probe.png"
[ "$drawn" = 1 ] || fail "the log window shows no page"
shoot log "the table's log at $wx,$wy ($ww x $wh)"

# 9. Close returns to the table.
screen_click "$log" 365 417 1
screen_wait_gone "$LOG_TITLE" 10 || fail "Close left the log window open"
sleep 0.5
visible=$(screen_windows)
grep -qx "$game" <<<"$visible" || fail "the game window went away with the log"
shoot closed "back at the table after Close"

# 10. Exit: the movie waits half a second, then the program ends with its helpers.
read -r bx by < <(movie_button onExitApp "") || fail "no EXIT button in $movie"
helpers=$(descendants "$pid")
screen_move "$game" "$bx" "$by"
sleep 0.2
start=$(date +%s%N)
xdotool click 1
ended=""
for _ in $(seq 1 1000); do
    if ! alive "$pid"; then ended=$(date +%s%N); break; fi
    sleep 0.01
done
[ -n "$ended" ] || fail "the program did not end after EXIT"
elapsed=$(((ended - start) / 1000000))
# The web engine's helpers end when they find the program's end of their
# channel closed; on a loaded machine, and under a sanitizer, that took over a
# second. One still there after five has been left behind.
for helper in $helpers; do
    for _ in $(seq 1 500); do alive "$helper" || break; sleep 0.01; done
    alive "$helper" && fail "helper process $helper outlived the program"
done
shoot exited "the program ended ${elapsed} ms after the click on EXIT"
echo "exit-ms $elapsed"
