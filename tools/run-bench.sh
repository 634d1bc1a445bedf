#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs every measurement, then writes
# bench/RESULTS.md with the machine, the date, each figure and each target.
#   tools/run-bench.sh                          full run (about 20 minutes)
#   ORVANE_BENCH_QUICK=1 tools/run-bench.sh     short spans, for trying the driver
#   ORVANE_BENCH_PARTS=swf tools/run-bench.sh   only those parts, figures printed (bench/driver/run.py)
#   /usr/bin/python3 bench/driver/run.py build-bench --report-only
#                                               RESULTS.md and its charts again from the last run's
#                                               results, after bench/NOTES.md changed
# The lossy link needs nftables and root (CAP_NET_ADMIN); its table is removed at the end.
# The measurements are bench/driver/ (run.py); their targets are in one table,
# bench/driver/targets.py. Runs under a private Xvfb when there is no display;
# everything talks to servers on loopback only.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${ORVANE_BENCH_BUILD:-$ROOT/build-bench}

if [ -z "${DISPLAY:-}" ]; then
  exec "$ROOT/tools/with-xvfb" "$0" "$@"
fi

bash "$ROOT/tools/install-deps.sh" --bench
targets="orvane_bench_micro orvane_bench_video orvane_bench_floor orvane_bench_screenwait orvane_bench_movies"
targets="$targets orvane-video-server Orvane orvane_movies orvane_swf_movies orvane_runtime orvane-demo-site"
targets="$targets orvane-settings HikPlayM4"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_BUILD_BENCH=ON >/dev/null
# shellcheck disable=SC2086
cmake --build "$BUILD" --target $targets -j"$(nproc)" >/dev/null

# Debian's interpreter, which has the packages installed above (matplotlib),
# also where another python3 comes first on the PATH.
PYTHON=python3
if [ -x /usr/bin/python3 ]; then PYTHON=/usr/bin/python3; fi
exec "$PYTHON" "$ROOT/bench/driver/run.py" "$BUILD"
