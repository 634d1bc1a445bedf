#!/usr/bin/env bash
# The project's test command: installs what is missing, builds, and runs every
# test (the GUI ones under private Xvfb servers), then the sanitizer builds and
# the fuzzers. Exits non-zero when any test fails.
#   ORVANE_QUICK=1 tools/run-tests.sh   runs the normal build's tests only.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

jobs=$(nproc)
status=0

run_suite() { # preset, ctest args...
  local preset=$1; shift
  echo "=== build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
  echo "=== tests: $preset"
  local dir=build; [ "$preset" != default ] && dir="build-$preset"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" "$@" || status=1
}

run_suite default
if [ "${ORVANE_QUICK:-0}" != "1" ]; then
  # build-asan, build-tsan, build-fuzz (the "default" preset lives in build/)
  run_suite asan -LE no-asan
  run_suite tsan -L threaded
  run_suite fuzz
fi

if [ $status -ne 0 ]; then
  echo "Some tests failed." >&2
fi
exit $status
