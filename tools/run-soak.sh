#!/usr/bin/env bash
# The soak run: live video with channel switches every 200 ms and the video
# server restarted every 15 s, for SECONDS (600 by default), under a private
# X server. Prints RSS, threads, descriptors and sockets at the start and the
# end; exits non-zero when they grew beyond the tolerance or nothing was drawn.
#   tools/run-soak.sh [SECONDS] [SOAK_PROGRAM]
# SOAK_PROGRAM defaults to build/tests/faults_soak (built by the default preset).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds=${1:-600}
program=${2:-$root/build/tests/faults_soak}
export ORVANE_DIST_DIR=${ORVANE_DIST_DIR:-$(dirname "$(dirname "$program")")/dist}
exec "$root/tools/with-xvfb" "$program" "$seconds"
