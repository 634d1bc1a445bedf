#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs every measurement, then writes
# bench/RESULTS.md with the machine, the date and each figure.
#   tools/run-bench.sh            full run (about 6 minutes)
#   ORVANE_BENCH_QUICK=1 tools/run-bench.sh   short spans, for trying the script
# Runs under a private Xvfb when there is no display. Everything talks to
# servers on 127.0.0.1 only.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${ORVANE_BENCH_BUILD:-$ROOT/build-bench}
OUT=$ROOT/bench/RESULTS.md
# The report names the build folder as the reader's checkout would: relative
# to the project when it lies inside it.
BUILD_SHOWN=${BUILD#"$ROOT"/}

if [ -z "${DISPLAY:-}" ]; then
  exec "$ROOT/tools/with-xvfb" "$0" "$@"
fi

if ! command -v ffmpeg >/dev/null; then
  apt-get install -y --no-install-recommends ffmpeg >/dev/null
fi

targets="orvane_bench_micro orvane_bench_video orvane_bench_screenwait orvane-video-server"
targets="$targets Orvane orvane_movies orvane-demo-site orvane-settings"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_BUILD_BENCH=ON >/dev/null
# shellcheck disable=SC2086
cmake --build "$BUILD" --target $targets -j2 >/dev/null

if [ -n "${ORVANE_BENCH_QUICK:-}" ]; then
  SWITCHES=3 STARTS=2 STEADY=12 IDLE=3 RSS_SWITCHES=5 CAPTURE=5 LOGINS=2 MICRO_TIME=0.05 CLIENT_SWITCHES=4 CLIENT_TIMED=3 CLIENT_CPU_S=3 EXITS=1
else
  SWITCHES=20 STARTS=5 STEADY=60 IDLE=10 RSS_SWITCHES=100 CAPTURE=20 LOGINS=5 MICRO_TIME=0.5 CLIENT_SWITCHES=100 CLIENT_TIMED=20 CLIENT_CPU_S=10 EXITS=2
fi

WORK=$(mktemp -d)
SERVER_PID=
CLIENT_PIDS=()
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null && wait "$SERVER_PID" 2>/dev/null
  local p
  for p in "${CLIENT_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${CLIENT_PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

load() { cut -d' ' -f1-3 /proc/loadavg; }
kv() { sed -n "s/^$1=//p" "$WORK/video.kv" | head -1; }
# Adds up a /proc/PID/smaps_rollup field (kB) over a process and all its descendants.
tree_pids() {
  echo "$1"
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do tree_pids "$child"; done
}
tree_sum() {
  local field=$1 total=0 pid v
  for pid in $(tree_pids "$2"); do
    v=$(sed -n "s/^$field: *\([0-9]*\) kB/\1/p" "/proc/$pid/smaps_rollup" 2>/dev/null || true)
    total=$((total + ${v:-0}))
  done
  echo $((total / 1024))
}
median() { sort -n | awk '{a[NR]=$1} END {if (NR==0) print "-"; else print a[int((NR+1)/2)]}'; }
worst() { sort -n | tail -1; }
verdict() { if awk "BEGIN {exit !($1)}"; then echo "met"; else echo "**missed**"; fi; }
ms_since() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }

# 1. Micro benchmarks.
LOAD_MICRO=$(load)
"$BUILD/bench/orvane_bench_micro" --benchmark_min_time="$MICRO_TIME" >"$WORK/micro.txt" 2>/dev/null
feed_allocs=$(grep -E '^BM_(FeedDecoder|Append)' "$WORK/micro.txt" | grep -o 'allocs/call=[0-9.k]*' | cut -d= -f2 | sort -u | tr '\n' ' ')

# The demo video server on an ephemeral loopback port.
"$BUILD/dist/orvane-video-server" --port 0 >"$WORK/server.txt" 2>&1 &
SERVER_PID=$!
for _ in $(seq 200); do grep -q listening "$WORK/server.txt" && break; sleep 0.05; done
PORT=$(sed -n 's/.*:\([0-9]*\)$/\1/p' "$WORK/server.txt")

# 4 (reference). The same stream decoded by ffmpeg alone.
"$BUILD/bench/orvane_bench_video" --port "$PORT" --capture "$WORK/stream.ts" --seconds "$CAPTURE" >"$WORK/capture.kv"
LOAD_FFMPEG=$(load)
ff_time() {
  local TIMEFORMAT='%U %S %R'
  { time ffmpeg -hide_banner -loglevel error "$@" -i "$WORK/stream.ts" -f null - ; } 2>&1 | tail -1
}
# ffmpeg's start-up and probing would outweigh decoding a few seconds of CIF,
# so decoding is timed as the difference between ten passes and one.
read -r p1_u p1_s _ < <(ff_time)
read -r p10_u p10_s _ < <(ff_time -stream_loop 9)
read -r q1_u q1_s _ < <(ff_time -threads 1)
read -r q10_u q10_s _ < <(ff_time -threads 1 -stream_loop 9)
FF_START=$(awk "BEGIN {printf \"%.3f\", ($p1_u + $p1_s) - (($p10_u + $p10_s) - ($p1_u + $p1_s)) / 9}")
FF_CPU=$(awk "BEGIN {printf \"%.5f\", (($p10_u + $p10_s) - ($p1_u + $p1_s)) / 9 / $CAPTURE}")
FF1_CPU=$(awk "BEGIN {printf \"%.5f\", (($q10_u + $q10_s) - ($q1_u + $q1_s)) / 9 / $CAPTURE}")
# What a picture on screen needs besides decoding: the same scaling and pixel
# conversion the library does for the panel (248x190, X's 32-bit layout).
SCALE="scale=248:190:flags=fast_bilinear,format=bgr0"
ff_scaled() {
  local TIMEFORMAT='%U %S %R'
  { time ffmpeg -hide_banner -loglevel error -threads 1 "$@" -i "$WORK/stream.ts" -vf "$SCALE" -f null - ; } 2>&1 | tail -1
}
read -r s1_u s1_s _ < <(ff_scaled)
read -r s10_u s10_s _ < <(ff_scaled -stream_loop 9)
FFS_CPU=$(awk "BEGIN {printf \"%.5f\", (($s10_u + $s10_s) - ($s1_u + $s1_s)) / 9 / $CAPTURE}")

# 2, 3, 4, 5 (pipeline). The live video pipeline against the server.
LOAD_VIDEO_START=$(load)
( sleep $((SWITCHES * 2 + STARTS * 3 + 10)); import -window root "$WORK/playing.png" 2>/dev/null || true ) &
SHOT_PID=$!
"$BUILD/bench/orvane_bench_video" --port "$PORT" --switches "$SWITCHES" --starts "$STARTS" \
  --latency-seconds "$STEADY" --idle-seconds "$IDLE" --rss-switches "$RSS_SWITCHES" >"$WORK/video.kv"
LOAD_VIDEO_END=$(load)
wait "$SHOT_PID" || true
[ -f "$WORK/playing.png" ] && cp "$WORK/playing.png" "$BUILD/bench/last-run-playing.png"

# 5, 6 (whole client, login). Start to login window, memory at login, Exit.
LOGIN_NOTE="not measured: the program is not built"
login_times=() exit_times=()
LOGIN_PSS=- LOGIN_RSS=-
if [ -x "$BUILD/dist/Orvane" ]; then
  LOAD_LOGIN=$(load)
  for i in $(seq "$LOGINS"); do
    t0=$(date +%s%N)
    QTWEBENGINE_DISABLE_SANDBOX=1 "$BUILD/dist/Orvane" >/dev/null 2>&1 &
    pid=$!
    win=
    for _ in $(seq 2000); do
      win=$(xdotool search --onlyvisible --pid "$pid" --name '.' 2>/dev/null | head -1 || true)
      [ -n "$win" ] && break
      sleep 0.005
    done
    [ -n "$win" ] && login_times+=("$(ms_since "$t0")")
    sleep 5
    if [ "$i" = 1 ]; then
      LOGIN_PSS=$(tree_sum Pss "$pid"); LOGIN_RSS=$(tree_sum Rss "$pid")
      import -window root "$BUILD/bench/last-run-login.png" 2>/dev/null || true
    fi
    # The movie's Exit button sends "onExitApp".
    if [ -n "$win" ]; then
      eval "$(xdotool getwindowgeometry --shell "$win")"
      xdotool mousemove $((X + ${ORVANE_EXIT_X:-307})) $((Y + ${ORVANE_EXIT_Y:-224})) click 1
      t1=$(date +%s%N)
      for _ in $(seq 2000); do kill -0 "$pid" 2>/dev/null || break; sleep 0.002; done
      kill -0 "$pid" 2>/dev/null || exit_times+=("$(ms_since "$t1")")
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  LOGIN_NOTE="measured"
fi
LOGIN_MED=$(printf '%s\n' "${login_times[@]:-}" | grep . | median || echo -)
LOGIN_WORST=$(printf '%s\n' "${login_times[@]:-}" | grep . | worst || echo -)
EXIT_MED=$(printf '%s\n' "${exit_times[@]:-}" | grep . | median || echo -)
EXIT_WORST=$(printf '%s\n' "${exit_times[@]:-}" | grep . | worst || echo -)

# 2, 4, 5, 6 (whole client, game window). The real program in a folder of its
# own, logged in through its login movie, against the demo site on an
# ephemeral port and a video server on 127.0.0.5:5050 (the program's fixed
# video port; a running demo uses 127.0.0.1 and 127.0.0.2). The pictures are
# taken from the screen: the channel's plain colour in the panel's top rows.
CLIENT_NOTE="not measured: the program is not built"
CLIENT_ADDR=127.0.0.5
cs_total=() cs_waits=() cs_rest=() game_exit=()
CL_PSS_LOGIN=- CL_RSS_LOGIN=- CL_PSS_PLAY=- CL_RSS_PLAY=- CL_PSS_SW=- CL_RSS_SW=- CL_CPU_PLAY=- CL_CPU_STOP=- CL_CPU_STILL=-
CL_SW_DONE=0 CL_SW_FAILED=0 LOAD_CLIENT=-
readonly CHANNEL_RGB=("200 40 40" "40 170 60" "40 60 200" "210 190 30" "180 40 180" "30 180 190" "230 120 20" "120 120 120")
# Clock ticks of user and system CPU over a process tree.
tree_ticks() {
  local total=0 pid
  for pid in $(tree_pids "$1"); do
    total=$((total + $(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null || echo 0)))
  done
  echo "$total"
}
tree_cpu() { # PID SECONDS: CPU seconds per second over the tree
  local a b
  a=$(tree_ticks "$1"); sleep "$2"; b=$(tree_ticks "$1")
  awk "BEGIN {printf \"%.4f\", ($b - $a) / $(getconf CLK_TCK) / $2}"
}
movie_button() {
  grep -m 1 "data-cmd=\"$1\" data-arg=\"$2\"" "$BUILD/dist/desk.dll" |
    sed -E 's/.*left:([0-9]+)px;top:([0-9]+)px;width:([0-9]+)px;height:([0-9]+)px.*/\1 \2 \3 \4/' |
    awk 'NF == 4 { print $1 + int($3 / 2), $2 + int($4 / 2) }'
}
game_window() {
  local w g
  for w in $(xdotool search --onlyvisible --pid "$1" --name '.' 2>/dev/null); do
    g=$(xdotool getwindowgeometry --shell "$w" | awk -F= '$1=="WIDTH"{w=$2} $1=="HEIGHT"{h=$2} END{print w" "h}')
    [ "$g" = "1024 768" ] && { echo "$w"; return 0; }
  done
  return 1
}
# Starts the client, logs in and prints the game window's "ID X Y".
client_login() {
  local pid=$1 login="" game="" _
  for _ in $(seq 600); do
    login=$(xdotool search --onlyvisible --pid "$pid" --name '^Orvane$' 2>/dev/null | head -1 || true)
    [ -n "$login" ] && break; sleep 0.05
  done
  [ -n "$login" ] || return 1
  sleep 3 # the movie appears after the window
  eval "$(xdotool getwindowgeometry --shell "$login")"
  xdotool mousemove $((X + 205)) $((Y + 124)) click 1
  xdotool type --delay 30 demo; xdotool key Tab; xdotool type --delay 30 demo; xdotool key Return
  for _ in $(seq 300); do game=$(game_window "$pid") && break; sleep 0.1; done
  [ -n "$game" ] || return 1
  eval "$(xdotool getwindowgeometry --shell "$game")"
  echo "$game $X $Y"
}
client_click() { xdotool mousemove $(($2 + $4)) $(($3 + $5)) click 1; } # WIN GX GY X Y
# Switches to CHANNEL and prints "total waits rest" in ms (empty when no picture).
client_switch() {
  local game=$1 gx=$2 gy=$3 ch=$4 bx by t0 out
  read -r bx by < <(movie_button startVideo "$ch")
  "$BUILD/bench/orvane_bench_screenwait" --rect $((gx + 515 + 24)) $((gy + 43 + 4)) 200 28 \
    --rgb ${CHANNEL_RGB[$((ch - 1))]} --tol 30 --log "$WORK/client-video.log" --timeout 10 >"$WORK/wait.kv" &
  local wpid=$!
  for _ in $(seq 200); do grep -q ready "$WORK/wait.kv" && break; sleep 0.01; done
  t0=$(date +%s%6N)
  client_click "$game" "$gx" "$gy" "$bx" "$by"
  wait "$wpid" || return 0
  local log_us pic_us
  log_us=$(sed -n 's/^log_us=//p' "$WORK/wait.kv"); pic_us=$(sed -n 's/^picture_us=//p' "$WORK/wait.kv")
  [ "$pic_us" -gt 0 ] || return 0
  if [ "$log_us" -gt 0 ]; then
    awk "BEGIN {printf \"%.1f %.1f %.1f\", ($pic_us - $t0) / 1000, ($log_us - $t0) / 1000, ($pic_us - $log_us) / 1000}"
  else
    awk "BEGIN {printf \"%.1f - -\", ($pic_us - $t0) / 1000}"
  fi
}
if [ -x "$BUILD/dist/Orvane" ] && [ -x "$BUILD/dist/orvane-demo-site" ]; then
  CLIENT_NOTE="measured"
  if timeout 2 bash -c "exec 3<>/dev/tcp/$CLIENT_ADDR/5050" 2>/dev/null; then
    CLIENT_NOTE="not measured: $CLIENT_ADDR:5050 is taken"
  fi
fi
if [ "$CLIENT_NOTE" = measured ]; then
  LOAD_CLIENT=$(load)
  mkdir -p "$WORK/client"
  cp -r "$BUILD/dist/." "$WORK/client/"
  rm -f "$WORK/client/s.ini" "$WORK/client/login-site.js"
  "$BUILD/dist/orvane-demo-site" --listen "$CLIENT_ADDR" --port 0 --log "$WORK/client-site.log" >"$WORK/site.txt" 2>&1 &
  CLIENT_PIDS+=($!)
  "$BUILD/dist/orvane-video-server" --listen "$CLIENT_ADDR" --port 5050 --log "$WORK/client-video.log" >"$WORK/cvideo.txt" 2>&1 &
  CLIENT_PIDS+=($!)
  for _ in $(seq 200); do grep -q Listening "$WORK/site.txt" && grep -q listening "$WORK/cvideo.txt" && break; sleep 0.05; done
  SITE_PORT=$(sed -n 's#.*:\([0-9]*\)/$#\1#p' "$WORK/site.txt")
  line="$CLIENT_ADDR"; for _ in $(seq 8); do line="$line;$CLIENT_ADDR"; done
  "$BUILD/dist/orvane-settings" write "$WORK/client" --url "http://$CLIENT_ADDR:$SITE_PORT/" --line "$line" --site bench >/dev/null
  printf 'window.ORVANE_LOGIN_SITE = "http://%s:%s/";\n' "$CLIENT_ADDR" "$SITE_PORT" >"$WORK/client/login-site.js"
  for round in $(seq "$EXITS"); do
    if [ "$round" = 2 ]; then
      # The same table with its betting countdown switched off: the page stays
      # still, so what remains is the program's own cost when nothing changes.
      sed 's/timerHandle = setInterval(tick, 1000);/timerHandle = null;/' "$BUILD/dist/desk.dll" >"$WORK/client/desk.dll"
    fi
    "$WORK/client/Orvane" >/dev/null 2>&1 &
    cpid=$!
    CLIENT_PIDS+=("$cpid")
    if ! read -r game gx gy < <(client_login "$cpid"); then
      CLIENT_NOTE="login failed"; kill "$cpid" 2>/dev/null; break
    fi
    sleep 3 # the table movie loads and deals
    if [ "$round" = 2 ]; then
      xdotool mousemove 1 1
      sleep 2
      CL_CPU_STILL=$(tree_cpu "$cpid" "$CLIENT_CPU_S")
    fi
    if [ "$round" = 1 ]; then
      CL_PSS_LOGIN=$(tree_sum Pss "$cpid"); CL_RSS_LOGIN=$(tree_sum Rss "$cpid")
      prev=0
      for i in $(seq "$CLIENT_SWITCHES"); do
        ch=$(( (i - 1) % 8 + 1 ))
        r=$(client_switch "$game" "$gx" "$gy" "$ch")
        CL_SW_DONE=$((CL_SW_DONE + 1))
        if [ -z "$r" ]; then CL_SW_FAILED=$((CL_SW_FAILED + 1)); continue; fi
        if [ "$i" -le "$CLIENT_TIMED" ]; then
          read -r a b c <<<"$r"; cs_total+=("$a"); [ "$b" != - ] && cs_waits+=("$b") && cs_rest+=("$c")
        fi
        if [ "$i" = 1 ]; then
          sleep 2
          CL_PSS_PLAY=$(tree_sum Pss "$cpid"); CL_RSS_PLAY=$(tree_sum Rss "$cpid")
          CL_CPU_PLAY=$(tree_cpu "$cpid" "$CLIENT_CPU_S")
          import -window root "$BUILD/bench/last-run-client-playing.png" 2>/dev/null || true
        fi
        prev=$ch
      done
      sleep 2
      CL_PSS_SW=$(tree_sum Pss "$cpid"); CL_RSS_SW=$(tree_sum Rss "$cpid")
      read -r bx by < <(movie_button stopVideo "")
      client_click "$game" "$gx" "$gy" "$bx" "$by"
      sleep 2
      CL_CPU_STOP=$(tree_cpu "$cpid" "$CLIENT_CPU_S")
    fi
    # The table movie's EXIT sends "onExitApp": the window waits 500 ms, then closes.
    read -r bx by < <(movie_button onExitApp "")
    t1=$(date +%s%N)
    client_click "$game" "$gx" "$gy" "$bx" "$by"
    for _ in $(seq 3000); do kill -0 "$cpid" 2>/dev/null || break; sleep 0.002; done
    kill -0 "$cpid" 2>/dev/null || game_exit+=("$(ms_since "$t1")")
    kill "$cpid" 2>/dev/null || true
    wait "$cpid" 2>/dev/null || true
  done
fi
lst() { printf '%s\n' "$@" | grep -v '^$' || true; }
CS_TOTAL_MED=$(lst "${cs_total[@]:-}" | median); CS_TOTAL_WORST=$(lst "${cs_total[@]:-}" | worst)
CS_WAITS_MED=$(lst "${cs_waits[@]:-}" | median); CS_WAITS_WORST=$(lst "${cs_waits[@]:-}" | worst)
CS_REST_MED=$(lst "${cs_rest[@]:-}" | median); CS_REST_WORST=$(lst "${cs_rest[@]:-}" | worst)
GEXIT_MED=$(lst "${game_exit[@]:-}" | median); GEXIT_WORST=$(lst "${game_exit[@]:-}" | worst)
GEXIT_AFTER=$( [ "$GEXIT_MED" != - ] && [ -n "$GEXIT_MED" ] && echo $((GEXIT_MED - 500)) || echo -)

GAME_READY=no
grep -q 'TFrmMain' "$ROOT/app/RunGame.cpp" 2>/dev/null && ! grep -q 'does not exist yet' "$ROOT/app/RunGame.cpp" && GAME_READY=yes

# The figures.
CLIENT_CPU=$(kv playing_cpu_seconds_per_second)
RATIO=$(awk "BEGIN {printf \"%.2f\", $CLIENT_CPU / $FF_CPU}")
RATIO1=$(awk "BEGIN {printf \"%.2f\", $CLIENT_CPU / $FF1_CPU}")
RATIOS=$(awk "BEGIN {printf \"%.2f\", $CLIENT_CPU / $FFS_CPU}")
RSS_FIRST=$(kv mem_after_first_switch_rss_kib)
RSS_AFTER=$(kv mem_after_switches_rss_kib)
RSS_GROWTH=$(awk "BEGIN {printf \"%.2f\", ($RSS_AFTER - $RSS_FIRST) * 100 / $RSS_FIRST}")
f() { awk "BEGIN {printf \"%.${2:-1}f\", $1}"; }

{
  echo "# Benchmark results"
  echo
  echo "Written by \`tools/run-bench.sh\`$([ -n "${ORVANE_BENCH_QUICK:-}" ] && echo ' (quick mode: short spans, not for comparison)')."
  echo
  echo "- Date: $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "- Commit: $(git -C "$ROOT" rev-parse --short HEAD)"
  echo "- CPU: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores"
  echo "- Memory: $(awk '/MemTotal/ {printf "%.1f GiB", $2/1048576}' /proc/meminfo)"
  echo "- Build: Release (\`$BUILD_SHOWN\`), display: Xvfb"
  echo "- Load average (1, 5, 15 min) when each part started: micro $LOAD_MICRO; ffmpeg $LOAD_FFMPEG; pipeline $LOAD_VIDEO_START (at its end $LOAD_VIDEO_END)${LOAD_LOGIN:+; login $LOAD_LOGIN}."
  echo "  The machine is shared with other builds: wall-clock figures include waiting for a core."
  echo
  echo "Which figures are whole-client and which are of the pipeline: the game window is"
  echo "$([ "$GAME_READY" = yes ] && echo "driven by this script (section \"Whole client\"); beside it, " || echo "not yet part of the program when this ran, so ")figures 2 to 5 are measured on the live video pipeline"
  echo "as the game window drives it (\`VideoPipeline\`: the real receiver thread, StreamBuf, FeedDecoder,"
  echo "\`PlayVideo\`/\`StopVideo\`, the real decoder library drawing into a ${PANEL:-248x190} X window), against"
  echo "\`orvane-video-server\` on loopback. Start-up, exit and memory at login are of the whole program."
  echo
  echo "## Targets"
  echo
  echo "| Target | Figure | Stands |"
  echo "|---|---|---|"
  echo "| Time to first picture beyond the fixed waits ≤ 150 ms median (pipeline) | $(f "$(kv switch_rest_ms_median)") ms | $(verdict "$(kv switch_rest_ms_median) <= 150") |"
  echo "| Added latency ≤ 120 ms median (pipeline) | $(f "$(kv latency_ms_median)") ms | $(verdict "$(kv latency_ms_median) <= 120") |"
  echo "| No latency growth over ${STEADY} s (pipeline; first vs last 10 s median) | $(f "$(kv latency_first10s_median_ms)") → $(f "$(kv latency_last10s_median_ms)") ms | $(verdict "$(kv latency_last10s_median_ms) <= $(kv latency_first10s_median_ms) + 10") |"
  echo "| Decode and draw ≤ 1.3 × ffmpeg's CPU (pipeline) | ${RATIO} × (${RATIO1} × single-threaded ffmpeg; ${RATIOS} × ffmpeg decoding and scaling to the panel) | $(verdict "$RATIO <= 1.3") |"
  echo "| < 1 % CPU with video stopped (pipeline) | $(f "$(kv stopped_cpu_seconds_per_second) * 100" 2) % | $(verdict "$(kv stopped_cpu_seconds_per_second) < 0.01") |"
  echo "| 0 allocations in the feed and the append | allocs/call: ${feed_allocs} | $(verdict "\"${feed_allocs// /}\" == \"0\"") |"
  echo "| RSS after ${RSS_SWITCHES} switches within 5 % of after the first (pipeline) | ${RSS_GROWTH} % | $(verdict "$RSS_GROWTH <= 5 && $RSS_GROWTH >= -5") |"
  if [ -n "$LOGIN_MED" ] && [ "$LOGIN_MED" != - ]; then
    echo "| Login window within 0.8 s of start (whole client) | median ${LOGIN_MED} ms, worst ${LOGIN_WORST} ms | $(verdict "$LOGIN_MED <= 800") |"
  else
    echo "| Login window within 0.8 s of start (whole client) | not measured ($LOGIN_NOTE) | – |"
  fi
  echo "| Time to first picture beyond the fixed waits ≤ 150 ms median (whole client, from the screen) | ${CS_REST_MED:--} ms (total ${CS_TOTAL_MED:--} ms) | $( [ -n "$CS_REST_MED" ] && [ "$CS_REST_MED" != - ] && verdict "$CS_REST_MED <= 150" || echo "– ($CLIENT_NOTE)") |"
  echo "| Exit within 300 ms after the movie's wait (whole client) | game window: median ${GEXIT_AFTER} ms after the 500 ms wait (${GEXIT_MED:--} ms in all); login window's Exit: median ${EXIT_MED} ms (no wait there) | $( [ "$GEXIT_AFTER" != - ] && verdict "$GEXIT_AFTER <= 300" || echo "– ($CLIENT_NOTE)") |"
  echo "| Whole client ≤ 300 MiB PSS, video playing | ${CL_PSS_PLAY} MiB PSS (every process of its tree) | $( [ "$CL_PSS_PLAY" != - ] && verdict "$CL_PSS_PLAY <= 300" || echo "– ($CLIENT_NOTE)") |"
  echo "| RSS after ${CLIENT_SWITCHES} switches within 5 % of with video playing (whole client) | ${CL_RSS_PLAY} → ${CL_RSS_SW} MiB RSS | $( [ "$CL_RSS_PLAY" != - ] && verdict "($CL_RSS_SW - $CL_RSS_PLAY) * 100 <= 5 * $CL_RSS_PLAY" || echo "–") |"
  echo "| < 1 % CPU with video stopped (whole client, every process), table movie still | $( [ "$CL_CPU_STILL" != - ] && f "$CL_CPU_STILL * 100" 2 || echo -) % | $( [ "$CL_CPU_STILL" != - ] && verdict "$CL_CPU_STILL < 0.01" || echo "–") |"
  echo "| < 1 % CPU with video stopped (whole client, every process), table movie dealing rounds | $( [ "$CL_CPU_STOP" != - ] && f "$CL_CPU_STOP * 100" 2 || echo -) % | $( [ "$CL_CPU_STOP" != - ] && verdict "$CL_CPU_STOP < 0.01" || echo "–") (the movie's own drawing) |"
  echo
  echo "## Whole client"
  echo
  echo "The program from a folder of its own (\`$BUILD_SHOWN/dist\` copied), logged in through its login movie"
  echo "with the demo account, against \`orvane-demo-site\` on an ephemeral port and \`orvane-video-server\`"
  echo "on $CLIENT_ADDR:5050. Started when the load average was $LOAD_CLIENT. Status: $CLIENT_NOTE."
  echo
  echo "Time to first picture: from the click on a channel button of the table movie (which sends"
  echo "\"startVideo\") to the channel's colour in the panel's top rows on the screen (the screen polled"
  echo "every 10 ms with XGetImage). \"Fixed waits\" runs from the click to the video server reading the"
  echo "client's request (the receiver's idle turn or chunk read, its 500 ms wait before connecting, the"
  echo "100 ms in \`PlayVideo\`); \"rest\" from there to the picture. ${#cs_total[@]} switches timed of"
  echo "$CL_SW_DONE made ($CL_SW_FAILED without a picture in 10 s), channels 1 to 8 in turn."
  echo
  echo "| | median | worst |"
  echo "|---|---|---|"
  echo "| total (ms) | ${CS_TOTAL_MED:--} | ${CS_TOTAL_WORST:--} |"
  echo "| fixed waits (ms) | ${CS_WAITS_MED:--} | ${CS_WAITS_WORST:--} |"
  echo "| rest (ms) | ${CS_REST_MED:--} | ${CS_REST_WORST:--} |"
  echo
  echo "CPU of every process of the client's tree (the program and the web engine's helpers),"
  echo "CPU seconds per second over $CLIENT_CPU_S s: playing $( [ "$CL_CPU_PLAY" != - ] && f "$CL_CPU_PLAY * 100" 2 || echo -) %, video stopped $( [ "$CL_CPU_STOP" != - ] && f "$CL_CPU_STOP * 100" 2 || echo -) % (the table movie keeps dealing rounds: its countdown, cards and chips change the page every second, and the web engine draws each change); video stopped with the table's countdown switched off, so that the page stays still, $( [ "$CL_CPU_STILL" != - ] && f "$CL_CPU_STILL * 100" 2 || echo -) %."
  echo
  echo "| Memory, all processes | RSS MiB | PSS MiB |"
  echo "|---|---|---|"
  echo "| after login (game window, no video) | $CL_RSS_LOGIN | $CL_PSS_LOGIN |"
  echo "| video playing | $CL_RSS_PLAY | $CL_PSS_PLAY |"
  echo "| after $CL_SW_DONE switches | $CL_RSS_SW | $CL_PSS_SW |"
  echo
  echo "\"onExitApp\" (the table movie's EXIT) to process end: median ${GEXIT_MED:--} ms, worst ${GEXIT_WORST:--} ms over ${#game_exit[@]} exits; of that, 500 ms is the window's fixed wait."
  echo
  echo "## 1. Micro benchmarks"
  echo
  echo "Against a counting stand-in for the decoder library; allocations counted by replacing the"
  echo "global operator new. FeedDecoder's time is measured per call around the call alone (the refill"
  echo "between calls is not timed). \`Time\` is wall-clock, \`CPU\` is this thread's CPU time."
  echo
  echo '```'
  grep -E '^(BM_|Benchmark|---)' "$WORK/micro.txt"
  echo '```'
  echo
  echo "## 2. Time to first picture (pipeline)"
  echo
  echo "From \`PlayVideo\` (what \"startVideo\" calls) to the first picture drawn (\`firstDrawnRealtimeUs\`)."
  echo "\"Fixed waits\" runs from the call until the receiver starts connecting: the rest of its current"
  echo "turn (a read of one 1440-byte chunk of the old stream, or up to 200 ms of idling when video was"
  echo "stopped) and its 500 ms wait before connecting; the 100 ms wait inside \`PlayVideo\` lies within it."
  echo "\"Rest\" is from the connect attempt to the picture: ours to make small."
  echo
  echo "| | switches while playing (${SWITCHES}) | starts from stopped video (${STARTS}) |"
  echo "|---|---|---|"
  for part in total fixed_waits rest connect_to_first_chunk first_chunk_to_picture playvideo; do
    echo "| ${part//_/ } (ms): median / worst | $(f "$(kv switch_${part}_ms_median)") / $(f "$(kv switch_${part}_ms_worst)") | $(f "$(kv start_${part}_ms_median)") / $(f "$(kv start_${part}_ms_worst)") |"
  done
  echo "| failed (no picture in 10 s) | $(kv switch_failed) | $(kv start_failed) |"
  echo
  echo "## 3. Latency (pipeline)"
  echo
  echo "Encode time (the server's PTS, CLOCK_REALTIME at 90 kHz) to drawn time, over $(f "$(kv steady_seconds)" 0) s of play, one sample per new picture seen (polled every 10 ms)."
  echo
  echo "- samples $(kv latency_ms_count | cut -d. -f1); median $(f "$(kv latency_ms_median)") ms, p95 $(f "$(kv latency_ms_p95)") ms, worst $(f "$(kv latency_ms_worst)") ms, best $(f "$(kv latency_ms_best)") ms"
  echo "- first 10 s median $(f "$(kv latency_first10s_median_ms)") ms, last 10 s median $(f "$(kv latency_last10s_median_ms)") ms"
  echo "- pictures decoded $(f "$(kv playing_decoded_fps)") /s, drawn $(f "$(kv playing_fps)") /s; stream $(f "$(kv playing_kbit_per_s)") kbit/s; $(kv playing_picture_width | cut -d. -f1)x$(kv playing_picture_height | cut -d. -f1); decode errors $(kv playing_decode_errors | cut -d. -f1)"
  echo
  echo "## 4. CPU"
  echo
  echo "- Pipeline playing CIF at 25 fps: $(f "$(kv playing_cpu_seconds_per_second) * 100" 2) % of one core (CPU seconds per second of video, every thread of the benchmark process but the one measuring: the receiver, the decoder library's decode and render threads)"
  echo "- Of that, by thread: receiver (\`video-receive\`) $(f "$(kv playing_thread_cpu_percent_video-receive)" 2) %, decoding (\`video-decode\`: demuxing, decoding, the feed) $(f "$(kv playing_thread_cpu_percent_video-decode)" 2) %, drawing (\`video-render\`: scaling, converting, putting the picture to X) $(f "$(kv playing_thread_cpu_percent_video-render)" 2) %"
  echo "- ffmpeg decoding the same $(sed -n 's/^capture_bytes=//p' "$WORK/capture.kv" | cut -d. -f1) bytes ($CAPTURE s captured from the server) to null (one pass less ten passes, so its start-up of about ${FF_START} CPU s is left out): $(f "$FF_CPU * 100" 2) % (default threads), $(f "$FF1_CPU * 100" 2) % (-threads 1)"
  echo "- ffmpeg decoding and also scaling each picture to the panel's 248x190 in X's pixel layout (\`-threads 1 -vf $SCALE\`), as the library does before it draws: $(f "$FFS_CPU * 100" 2) %"
  echo "- Ratio: ${RATIO} (${RATIO1} against single-threaded ffmpeg, ${RATIOS} against ffmpeg decoding and scaling)"
  echo "- Video stopped: $(f "$(kv stopped_cpu_seconds_per_second) * 100" 2) % over ${IDLE} s"
  echo
  echo "## 5. Memory"
  echo
  echo "| Stage | RSS MiB | PSS MiB | peak RSS MiB |"
  echo "|---|---|---|---|"
  for st in before_video after_first_switch playing after_switches; do
    echo "| pipeline, ${st//_/ } | $(f "$(kv mem_${st}_rss_kib) / 1024") | $(f "$(kv mem_${st}_pss_kib) / 1024") | $(f "$(kv mem_${st}_peak_rss_kib) / 1024") |"
  done
  echo "| whole client at login (all processes) | ${LOGIN_RSS} | ${LOGIN_PSS} | – |"
  echo
  echo "\"after switches\" is after $(kv rss_switches | cut -d. -f1) further switches ($(kv rss_switches_failed | cut -d. -f1) without a picture), each waiting for its first picture."
  echo
  echo "## 6. Start and stop (whole client)"
  echo
  echo "- Program start to login window mapped: median ${LOGIN_MED} ms, worst ${LOGIN_WORST} ms over ${#login_times[@]} starts"
  echo "- The login movie's Exit (\"onExitApp\") to process end: median ${EXIT_MED} ms, worst ${EXIT_WORST} ms over ${#exit_times[@]} exits"
  echo "- Pipeline: \`StopVideo\` and shutdown of the receiver: $(f "$(kv stop_and_shutdown_ms)") ms"
  if [ "$GAME_READY" = no ]; then
    echo "- Game window \"onExitApp\" (500 ms wait, then close): not measured, the game window is not in the program yet."
  fi
  # Analysis of the figures (profiles, causes) kept by hand beside the script.
  if [ -f "$ROOT/bench/NOTES.md" ]; then
    echo
    cat "$ROOT/bench/NOTES.md"
  fi
} >"$OUT"
echo "wrote $OUT"
