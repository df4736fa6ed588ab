#!/usr/bin/env bash
# On a fresh machine: installs what is missing, builds everything, and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
exec scripts/main_job.sh build
