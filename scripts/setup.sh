#!/usr/bin/env bash
# On a fresh machine: installs what is missing, builds everything, and runs the main program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
if [ -x build/agent/main/qoragent ]; then
  exec build/agent/main/qoragent -v
fi
echo "built into ./build (the agent program joins the build with the agent core)"
