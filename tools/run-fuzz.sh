#!/usr/bin/env bash
# Runs every libFuzzer target for SECONDS each (300 by default), growing the
# corpora in build-fuzz/fuzz/corpus/<target>/ (seeded from tests/fuzz/corpus/),
# and prints the executions each target made. Crashes are written to
# build-fuzz/fuzz/<target>-crash-*; the script exits non-zero on any.
#   tools/run-fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j2
status=0
for target in fuzz_settings fuzz_invoke fuzz_dispatch fuzz_decoder fuzz_receiver; do
  corpus=build-fuzz/fuzz/corpus/$target
  mkdir -p "$corpus"
  seeds=()
  [ -d "tests/fuzz/corpus/$target" ] && seeds=("tests/fuzz/corpus/$target")
  case $target in
    fuzz_settings) maxlen=8192 ;; fuzz_invoke) maxlen=4096 ;; fuzz_dispatch) maxlen=2048 ;;
    fuzz_decoder) maxlen=16384 ;; fuzz_receiver) maxlen=65536 ;;
  esac
  log=build-fuzz/fuzz/$target.log
  if ./build-fuzz/fuzz/$target -max_total_time="$seconds" -timeout=20 -max_len=$maxlen \
       -artifact_prefix="build-fuzz/fuzz/$target-" "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    echo "$target: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$log" | tail -1)"
  else
    echo "$target: FAILED, see $log" >&2
    status=1
  fi
done
exit $status
