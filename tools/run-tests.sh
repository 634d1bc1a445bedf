#!/usr/bin/env bash
# The project's test command: installs what is missing, builds, and runs every
# test (the GUI ones under private Xvfb servers), then the sanitizer builds and
# the fuzzers. Exits non-zero when any test fails.
#   ORVANE_QUICK=1 tools/run-tests.sh   runs the normal build's tests only.
# Each preset builds only what the tests it runs need (the target
# orvane_tests; the preset's labels choose the tests, cmake/PresetTests.cmake),
# and says how long each step took.
#
# The suites run one after another, three tests a core (the TSan suite two a
# core). Suites side by side were tried: with the normal suite and the TSan
# suite both at six tests, tests that keep a pace (a command flood) missed it
# on two cores. The other presets build while the normal suite
# runs, at the lowest priority, so they take only what its tests leave idle.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

jobs=$(nproc)
# Most tests wait (on servers, timers, the web engine's start) far more than
# they compute: three a core keep a 2-core machine about 80 % busy, where one
# a core left it two-thirds idle. ORVANE_TEST_JOBS overrides.
test_jobs=${ORVANE_TEST_JOBS:-$((jobs * 3))}
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
status=0

# Runs a command and notes how long it took under a name.
timed() { # name, command...
  local name=$1 start=$SECONDS rc=0; shift
  "$@" || rc=$?
  printf '%-16s %4d s\n' "$name" $((SECONDS - start)) >>"$logs/timings"
  return $rc
}

dir_of() { # preset
  if [ "$1" = default ]; then echo build; else echo "build-$1"; fi
}

cache_value() { # build folder, variable
  sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}

configure() { # preset
  timed "$1 configure" cmake --preset "$1" >"$logs/configure-$1" 2>&1 || {
    cat "$logs/configure-$1" >&2
    return 1
  }
}

build() { # preset
  echo "=== build: $1"
  timed "$1 build" cmake --build --preset "$1" -j"$jobs" --target orvane_tests
}

run_tests() { # preset, parallel tests
  local preset=$1 dir filter=() labels exclude
  dir=$(dir_of "$preset")
  # The same labels that chose what was built choose what runs.
  labels=$(cache_value "$dir" ORVANE_TEST_LABELS)
  exclude=$(cache_value "$dir" ORVANE_TEST_EXCLUDE_LABELS)
  [ -n "$labels" ] && filter+=(-L "$labels")
  [ -n "$exclude" ] && filter+=(-LE "$exclude")
  echo "=== tests: $preset ${filter[*]}"
  timed "$preset tests" ctest --test-dir "$dir" --output-on-failure -j"$2" "${filter[@]}"
}

presets=(default)
[ "${ORVANE_QUICK:-0}" != "1" ] && presets+=(asan tsan fuzz)

# Configuring is one process a preset: two at a time.
pids=()
for p in "${presets[@]}"; do
  configure "$p" &
  pids+=($!)
  if [ ${#pids[@]} -eq "$jobs" ]; then
    for pid in "${pids[@]}"; do wait "$pid"; done
    pids=()
  fi
done
for pid in "${pids[@]}"; do wait "$pid"; done

build default
builds=
if [ "${ORVANE_QUICK:-0}" != "1" ]; then
  (
    renice -n 19 -p $BASHPID >/dev/null
    for p in asan tsan fuzz; do
      build "$p" || exit 1
    done
  ) >"$logs/builds" 2>&1 &
  builds=$!
fi

run_tests default "$test_jobs" || status=1
if [ -n "$builds" ]; then
  build_rc=0
  wait "$builds" || build_rc=$?
  cat "$logs/builds"
  [ $build_rc -eq 0 ] || exit $build_rc
  run_tests asan "$test_jobs" || status=1
  # Its two long tests wait on paced streams for most of their time, and
  # the suite takes as long as the longest of them from four at a time on.
  run_tests tsan "$((jobs * 2))" || status=1
  run_tests fuzz "$jobs" || status=1
fi

echo "=== time taken"
cat "$logs/timings"
if [ $status -ne 0 ]; then
  echo "Some tests failed." >&2
fi
exit $status
