#!/usr/bin/env bash
# bench.sh [NAME...] [-- ARG...]: builds ./build and runs every benchmark (or the named ones) at
# full size, or with the arguments after "--" (agent_fleet_bench -- --agents 50 --down 120); each
# prints its figures next to its peer's from the same run, with the ratio.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
names=() args=()
while (($#)); do
  if [ "$1" = -- ]; then shift; args=("$@"); break; fi
  names+=("$1"); shift
done
if ((${#names[@]} == 0)); then
  for b in build/bench/*_bench; do names+=("$(basename "$b")"); done
fi
# Each benchmark runs in a scratch directory of its own, removed again however the run ends.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qorbench-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
for name in "${names[@]}"; do
  printf '\n=== %s ===\n' "$name"
  mkdir "$scratch/$name"
  (cd "$scratch/$name" && TMPDIR="$scratch/$name" "$OLDPWD/build/bench/$name" "${args[@]}")
  rm -rf "${scratch:?}/$name"
done
