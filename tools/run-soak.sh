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
# defaults to build/tests/badclient_soak.
#
#   tools/run-soak.sh --client --swf [SECONDS] [SWF_SOAK_PROGRAM]
# The whole program with the demo's SWF movies: the SWF login signs in over
# http through the client, the SWF table reads its rounds from the demo
# site's table feed over its socket, a channel button is clicked every
# second and a report window opens every 10 s (X input, xdotool), the video
# server restarts every 15 s and the site with its feed every minute. Prints
# RSS, PSS, threads, descriptors and sockets once warmed up, every minute and
# at the end; exits non-zero when they grew beyond the tolerance (in a run of
# 40 minutes or more, also when memory grew over its second half), the table
# lost its feed, a report did not open or the program did not end cleanly.
# The table asks for its feed on the demo's fixed ports (8082, 8083, 5050):
# the run gets a loopback network of its own where the system lets it
# (unshare), and otherwise waits for the demo ports' lock.
# SWF_SOAK_PROGRAM defaults to build/tests/badclient_swf_soak.
#
# The default programs are built first (in build/, configured with the
# default preset if it is not yet).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
mode=pipeline
if [ "${1:-}" = "--client" ]; then
  mode=client
  shift
  if [ "${1:-}" = "--swf" ]; then
    mode=swf
    shift
  fi
fi
seconds=${1:-600}
case $mode in
client) target=badclient_soak ;;
swf) target=badclient_swf_soak ;;
*) target=faults_soak ;;
esac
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
if [ "$mode" = swf ]; then
  if command -v ip >/dev/null && unshare -n true 2>/dev/null; then
    exec unshare -n bash -c 'ip link set lo up && exec "$@"' soak "$root/tools/with-xvfb" "$program" "$seconds"
  fi
  exec flock /tmp/orvane-demo-ports.lock "$root/tools/with-xvfb" "$program" "$seconds"
fi
exec "$root/tools/with-xvfb" "$program" "$seconds"
