#!/usr/bin/env bash
# main_job.sh [BUILD_DIR] [--server HOST --port PORT [--organization ORG]]: the main job end to
# end in a scratch root. The agent's files are unpacked into an install directory as the install
# media hold them, qorsetup installs the agent and the test scanner package from a response file
# and starts and registers the agent; the agent then scans the hardware and uploads the result
# (qoragent -hw) and is stopped (qoragent -e). Against the local central-server stand-in (the
# default) a table of what the server received follows: service, its answer, the request's size.
# With --server the agent talks to that server instead (plain HTTP) and each step's exit code is
# what there is to see. Everything it starts is stopped and the scratch root removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
build_arg=build remote="" port="" organization="Main Job"
while (($#)); do
  case "$1" in
    --server) remote=$2; shift 2 ;;
    --port) port=$2; shift 2 ;;
    --organization) organization=$2; shift 2 ;;
    *) build_arg=$1; shift ;;
  esac
done
if [ -n "$remote" ] && [ -z "$port" ]; then echo "--server needs --port" >&2; exit 2; fi
build=$(cd "$build_arg" && pwd)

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
  # The stop is answered before the daemon's process ends: its end is awaited (bounded) before
  # the scratch root goes; one that outlasts the wait is this run's own and is killed.
  for _ in $(seq 100); do pgrep -f "$install" >/dev/null || break; sleep 0.1; done
  for pid in $(pgrep -f "$install"); do kill -KILL "$pid"; done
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
# The hardware scans' default configurations, which the agent's package places in its data
# directory.
mkdir -p "$data/scanner_default"
for kind in hw fullhw; do echo '<config/>' > "$data/scanner_default/qor_${kind}_config_default.xml"; done

# The central server: every request answered with success, every request recorded.
server=$scratch/server
host=$remote
if [ -z "$remote" ]; then
  host=127.0.0.1
  mkdir -p "$server"
  echo '{"record_raw": true, "default": {"reply": {"control": "0,0,0:OK"}}}' > "$server/case.json"
  python3 platform/server/qorserver.py --case "$server/case.json" --ready "$server/ready" \
      --record "$server/record" --time-limit 120 --parent-pid $$ --no-ipv6 \
      --sign-key agent/security/tests/data/test_signing_key.pem 2>"$server/stderr" &
  server_pid=$!
  for _ in $(seq 100); do [ -s "$server/ready" ] && break; sleep 0.1; done
  port=$(sed -n 's/^port=//p' "$server/ready")
  [ -n "$port" ] || { echo "the server stand-in did not start:" >&2; cat "$server/stderr" >&2; exit 1; }
fi

cat > "$scratch/response_file.txt" <<EOF
MessageHandlerAddress=$host
port=$port
organization=${organization// /+}
ScanGroup=Main Job Group
EOF

echo "== qorsetup $install $data $scratch/response_file.txt"
"$build/agent/install/qorsetup" "$install" "$data" "$scratch/response_file.txt"

# The hardware scan with its upload, on the agent's own command line; then the stop.
step() {  # step OPTION WHAT: the installed agent with the option, and how it ended
  local rc=0
  "$install/qoragent" "$1" </dev/null >/dev/null 2>&1 || rc=$?
  printf '== qoragent %-4s exit %-2d (%s)\n' "$1" "$rc" "$2"
}
step -hw "hardware scan, registration, upload"
step -e "stop"
[ -n "$remote" ] && exit 0

echo "== what the server received"
log=$server/record/requests.log
[ -s "$log" ] || { echo "(nothing)"; exit 1; }
printf '  %-22s %-7s %7s\n' service result bytes
while read -r number method target service rest; do
  id=${service#service=}
  case "$id" in
    1) name=Ping ;; 2) name=Plugin ;; 8) name="Download Parameters" ;; 12) name=SelfUpdate ;;
    25) name="Upload Data" ;; 26) name="Download File" ;; *) name="" ;;
  esac
  result=OK
  [ "$(cat "$server/record/$number.verdict")" = ok ] || result=refused
  printf '  %-22s %-7s %7d\n' "$id $name" "$result" "$(wc -c < "$server/record/$number.request")"
done < "$log"
grep -q 'service=25' "$log" || { echo "(no upload)"; exit 1; }
