#!/usr/bin/env bash
# Runs the client against the bundled demo site. For now: installs, builds and
# says what it would run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)"
echo "Would start: the demo web site and video servers on loopback, then build/dist/Orvane"
