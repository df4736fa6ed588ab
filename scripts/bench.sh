#!/usr/bin/env bash
# bench.sh [NAME...]: builds ./build and runs every benchmark (or the named ones) at full size; each
# prints its figures next to its peer's from the same run, with the ratio.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
names=("$@")
if ((${#names[@]} == 0)); then
  for b in build/bench/*_bench; do names+=("$(basename "$b")"); done
fi
for name in "${names[@]}"; do
  printf '\n=== %s ===\n' "$name"
  (cd "$(mktemp -d)" && "$OLDPWD/build/bench/$name")
done
