#!/usr/bin/env bash
# main_job.sh [BUILD_DIR]: the main job end to end in a scratch root. The agent's files are
# unpacked into an install directory as the install media hold them, qorsetup installs the agent
# and the test scanner package from a response file, the agent starts and talks to the local
# central-server stand-in, and what the server received is printed. Everything it starts is
# stopped and the scratch root removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
build=$(cd "${1:-build}" && pwd)
wait_seconds=${QOR_MAIN_JOB_SECONDS:-30}

for program in agent/main/qoragent agent/install/qorsetup scanner/installer/zoxainst \
               agent/install/demo/qorsetup_demo_package platform/scanners/zprob_standin; do
  [ -x "$build/$program" ] || { echo "missing $build/$program: build first" >&2; exit 1; }
done

scratch=$(mktemp -d)
root=$scratch/root
export QOR_SYSROOT=$root
install=$root/opt/qoragent/
data=$root/var/qoragent/
# The shared log files' semaphore key: one of this run's own, removed at the end.
sem_key=$(( 0x51510000 + ($$ & 0xFFFF) ))
server_pid=

finish() {
  set +e
  [ -x "$install/qoragent" ] && "$install/qoragent" -e >/dev/null 2>&1
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  ipcrm -S "$sem_key" 2>/dev/null
  rm -rf "$scratch"
}
trap finish EXIT

# The unpacked agent: the program, its toolkit, code-set tables and catalogues, the default files
# and the scanner package with its installer.
mkdir -p "$install/utilities/default" "$install/utilities/oxa" "$data" \
         "$root/etc/init.d" "$root/etc/rc0.d" "$root/etc/rc1.d" "$root/etc/rc2.d"
cp "$build/agent/main/qoragent" "$install/"
cp -r "$build/kpzkit" "$build/codeset" "$build/nls" "$install/"
sed "s/^agentHandler.MPFileSemKey=.*/agentHandler.MPFileSemKey=$sem_key/" \
    agent/install/default/qorlog.properties > "$install/utilities/default/qorlog.properties"
cp "$build/scanner/installer/zoxainst" "$install/utilities/oxa/"
"$build/agent/install/demo/qorsetup_demo_package" "$install/utilities/oxa/oxa.qbk" \
    "$build/platform/scanners/zprob_standin"

# The central server: every request answered with success, every request recorded.
server=$scratch/server
mkdir -p "$server"
echo '{"default": {"reply": {"control": "0,0,0:OK"}}}' > "$server/case.json"
python3 platform/server/qorserver.py --case "$server/case.json" --ready "$server/ready" \
    --record "$server/record" --time-limit $(( wait_seconds + 60 )) --parent-pid $$ --no-ipv6 \
    --sign-key agent/security/tests/data/test_signing_key.pem 2>"$server/stderr" &
server_pid=$!
for _ in $(seq 100); do [ -s "$server/ready" ] && break; sleep 0.1; done
port=$(sed -n 's/^port=//p' "$server/ready")
[ -n "$port" ] || { echo "the server stand-in did not start:" >&2; cat "$server/stderr" >&2; exit 1; }

cat > "$scratch/response_file.txt" <<EOF
MessageHandlerAddress=127.0.0.1
port=$port
organization=Main+Job
ScanGroup=Main Job Group
EOF

echo "== qorsetup $install $data $scratch/response_file.txt"
"$build/agent/install/qorsetup" "$install" "$data" "$scratch/response_file.txt"

# What the agent sends within the wait: its registration first, then its uploads.
log=$server/record/requests.log
for _ in $(seq $(( wait_seconds * 10 ))); do
  grep -q 'service=25' "$log" 2>/dev/null && break
  sleep 0.1
done
echo "== what the server received"
[ -s "$log" ] || { echo "(nothing)"; exit 1; }
while read -r number method target service rest; do
  echo "$number $method $target $service"
  sed 's/^/    /' "$server/record/$number.decoded"
  for part in "$server/record/$number".part*[0-9]; do
    [ -e "$part" ] && echo "    part $(basename "$part"): $(wc -c < "$part") bytes"
  done
done < "$log"
grep -q 'service=25' "$log" || echo "(no upload within ${wait_seconds} s)"
