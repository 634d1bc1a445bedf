#!/usr/bin/env bash
# The project's test command: installs what is missing, builds, and runs every
# test (the GUI ones under private Xvfb servers), then the sanitizer builds and
# the fuzzers. Exits non-zero when any test fails.
#   ORVANE_QUICK=1 tools/run-tests.sh   runs the normal build's tests only.
# Each preset builds only what the tests it runs need (the target
# orvane_tests; the preset's labels choose the tests, cmake/PresetTests.cmake),
# and says how long each step took.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

jobs=$(nproc)
# Most tests wait (on servers, timers, the web engine's start) far more than
# they compute: three a core keep a 2-core machine about 80 % busy, where one
# a core left it two-thirds idle. ORVANE_TEST_JOBS overrides.
test_jobs=${ORVANE_TEST_JOBS:-$((jobs * 3))}
status=0
timings=()

# Runs a command and notes how long it took under a name.
timed() { # name, command...
  local name=$1 start=$SECONDS rc=0; shift
  "$@" || rc=$?
  timings+=("$(printf '%-16s %4d s' "$name" $((SECONDS - start)))")
  return $rc
}

cache_value() { # build folder, variable
  sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}

run_suite() { # preset
  local preset=$1
  local dir=build; [ "$preset" != default ] && dir="build-$preset"
  echo "=== configure: $preset"
  timed "$preset configure" cmake --preset "$preset" >/dev/null
  echo "=== build: $preset"
  timed "$preset build" cmake --build --preset "$preset" -j"$jobs" --target orvane_tests
  # The same labels that chose what was built choose what runs.
  local filter=() labels exclude
  labels=$(cache_value "$dir" ORVANE_TEST_LABELS)
  exclude=$(cache_value "$dir" ORVANE_TEST_EXCLUDE_LABELS)
  [ -n "$labels" ] && filter+=(-L "$labels")
  [ -n "$exclude" ] && filter+=(-LE "$exclude")
  echo "=== tests: $preset ${filter[*]}"
  timed "$preset tests" ctest --test-dir "$dir" --output-on-failure -j"$test_jobs" "${filter[@]}" || status=1
}

run_suite default
if [ "${ORVANE_QUICK:-0}" != "1" ]; then
  # build-asan, build-tsan, build-fuzz (the "default" preset lives in build/)
  run_suite asan
  run_suite tsan
  run_suite fuzz
fi

echo "=== time taken"
printf '%s\n' "${timings[@]}"
if [ $status -ne 0 ]; then
  echo "Some tests failed." >&2
fi
exit $status
