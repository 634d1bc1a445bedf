#!/usr/bin/env bash
# The soak runs, under a private X server, for SECONDS (600 by default).
#
#   tools/run-soak.sh [SECONDS] [SOAK_PROGRAM]
# The video pipeline alone: live video with channel switches every 200 ms and
# the video server restarted every 15 s. Prints RSS, threads, descriptors and
# sockets at the start and the end; exits non-zero when they grew beyond the
# tolerance or nothing was drawn. SOAK_PROGRAM defaults to
# build/tests/faults_soak.
#
#   tools/run-soak.sh --client [SECONDS] [CLIENT_SOAK_PROGRAM]
# The whole program: its game movie switches the channel every 200 ms, the
# report windows open every 5 s and close with their Close button (xdotool),
# the video server on 127.0.0.9:5050 restarts every 15 s. Prints RSS, PSS,
# threads and descriptors of the program's process tree once settled and at
# the end; exits non-zero when they grew beyond the tolerance, the window
# stopped answering or the program did not end cleanly. CLIENT_SOAK_PROGRAM
# defaults to build/tests/badclient_soak. The default programs are built
# first (in build/, configured with the default preset if it is not yet).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
mode=pipeline
if [ "${1:-}" = "--client" ]; then
  mode=client
  shift
fi
seconds=${1:-600}
if [ "$mode" = client ]; then
  target=badclient_soak
else
  target=faults_soak
fi
if [ -n "${2:-}" ]; then
  program=$2
else
  # No suite's build makes badclient_soak (no test runs it), and a suite
  # that left out faults_soak_test leaves out faults_soak: the program is
  # built here, with what it starts beside it. faults_soak_test names its
  # program, so the suite's run builds nothing here.
  program=$root/build/tests/$target
  if [ ! -f "$root/build/CMakeCache.txt" ]; then
    (cd "$root" && cmake --preset default >/dev/null)
  fi
  cmake --build "$root/build" --target "$target" -j "$(nproc)" >/dev/null
fi
export ORVANE_DIST_DIR=${ORVANE_DIST_DIR:-$(dirname "$(dirname "$program")")/dist}
export ORVANE_SOURCE_DIR=${ORVANE_SOURCE_DIR:-$root}
export QTWEBENGINE_DISABLE_SANDBOX=${QTWEBENGINE_DISABLE_SANDBOX:-1}
exec "$root/tools/with-xvfb" "$program" "$seconds"
