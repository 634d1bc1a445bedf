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

if [ -z "${DISPLAY:-}" ]; then
  exec "$ROOT/tools/with-xvfb" "$0" "$@"
fi

if ! command -v ffmpeg >/dev/null; then
  apt-get install -y --no-install-recommends ffmpeg >/dev/null
fi

targets="orvane_bench_micro orvane_bench_video orvane-video-server"
[ -f "$ROOT/app/CMakeLists.txt" ] && targets="$targets Orvane orvane_movies"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_BUILD_BENCH=ON >/dev/null
# shellcheck disable=SC2086
cmake --build "$BUILD" --target $targets -j2 >/dev/null

if [ -n "${ORVANE_BENCH_QUICK:-}" ]; then
  SWITCHES=3 STARTS=2 STEADY=12 IDLE=3 RSS_SWITCHES=5 CAPTURE=5 LOGINS=2 MICRO_TIME=0.05
else
  SWITCHES=20 STARTS=5 STEADY=60 IDLE=10 RSS_SWITCHES=100 CAPTURE=20 LOGINS=5 MICRO_TIME=0.5
fi

WORK=$(mktemp -d)
SERVER_PID=
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null && wait "$SERVER_PID" 2>/dev/null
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

GAME_READY=no
grep -q 'TFrmMain' "$ROOT/app/RunGame.cpp" 2>/dev/null && ! grep -q 'does not exist yet' "$ROOT/app/RunGame.cpp" && GAME_READY=yes

# The figures.
CLIENT_CPU=$(kv playing_cpu_seconds_per_second)
RATIO=$(awk "BEGIN {printf \"%.2f\", $CLIENT_CPU / $FF_CPU}")
RATIO1=$(awk "BEGIN {printf \"%.2f\", $CLIENT_CPU / $FF1_CPU}")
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
  echo "- Build: Release (\`$BUILD\`), display: Xvfb"
  echo "- Load average (1, 5, 15 min) when each part started: micro $LOAD_MICRO; ffmpeg $LOAD_FFMPEG; pipeline $LOAD_VIDEO_START (at its end $LOAD_VIDEO_END)${LOAD_LOGIN:+; login $LOAD_LOGIN}."
  echo "  The machine is shared with other builds: wall-clock figures include waiting for a core."
  echo
  echo "Which figures are whole-client and which are of the pipeline: the game window was"
  echo "$([ "$GAME_READY" = yes ] && echo "in the program by the time of this run, but the script does not yet drive it; so " || echo "not yet part of the program when this ran, so ")figures 2 to 5 are measured on the live video pipeline"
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
  echo "| Decode and draw ≤ 1.3 × ffmpeg's CPU (pipeline) | ${RATIO} × (${RATIO1} × single-threaded ffmpeg) | $(verdict "$RATIO <= 1.3") |"
  echo "| < 1 % CPU with video stopped (pipeline) | $(f "$(kv stopped_cpu_seconds_per_second) * 100" 2) % | $(verdict "$(kv stopped_cpu_seconds_per_second) < 0.01") |"
  echo "| 0 allocations in the feed and the append | allocs/call: ${feed_allocs} | $(verdict "\"${feed_allocs// /}\" == \"0\"") |"
  echo "| RSS after ${RSS_SWITCHES} switches within 5 % of after the first (pipeline) | ${RSS_GROWTH} % | $(verdict "$RSS_GROWTH <= 5 && $RSS_GROWTH >= -5") |"
  if [ -n "$LOGIN_MED" ] && [ "$LOGIN_MED" != - ]; then
    echo "| Login window within 0.8 s of start (whole client) | median ${LOGIN_MED} ms, worst ${LOGIN_WORST} ms | $(verdict "$LOGIN_MED <= 800") |"
  else
    echo "| Login window within 0.8 s of start (whole client) | not measured ($LOGIN_NOTE) | – |"
  fi
  echo "| Exit within 300 ms after the movie's wait (whole client) | login window's Exit: median ${EXIT_MED} ms (no wait there); game window: not measured | partly |"
  echo "| Whole client ≤ 300 MiB PSS, video playing | at login: ${LOGIN_PSS} MiB PSS; with the game window: not measured | partly |"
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
  echo "- Pipeline playing CIF at 25 fps: $(f "$(kv playing_cpu_seconds_per_second) * 100" 2) % of one core (CPU seconds per second of video, whole benchmark process)"
  echo "- ffmpeg decoding the same $(sed -n 's/^capture_bytes=//p' "$WORK/capture.kv" | cut -d. -f1) bytes ($CAPTURE s captured from the server) to null (one pass less ten passes, so its start-up of about ${FF_START} CPU s is left out): $(f "$FF_CPU * 100" 2) % (default threads), $(f "$FF1_CPU * 100" 2) % (-threads 1)"
  echo "- Ratio: ${RATIO} (${RATIO1} against single-threaded ffmpeg)"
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
