#!/usr/bin/env bash
# Two computers of a household that share their folder through two real Syncthing instances on
# loopback: own homes, own ports, no discovery, no relays, no NAT, no usage reports, no upgrades.
# Each folder belongs to a remdex-devbridge with its own data folder and device name; play.py
# plays the household through them and checks that both end with the same items.
# Usage: two_syncthings.sh DEVBRIDGE [SYNCTHING]
set -euo pipefail

devbridge="${1:?usage: two_syncthings.sh DEVBRIDGE [SYNCTHING]}"
syncthing="${2:-$(command -v syncthing || true)}"
here="$(cd "$(dirname "$0")" && pwd)"
python="${PYTHON:-python3}"
if [ -z "$syncthing" ] || [ ! -x "$syncthing" ]; then
  echo "syncthing not found (Debian package syncthing)" >&2
  exit 1
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/remdex-syncthing-XXXXXX")"
pids=()
# Syncthing runs as a monitor and its child: a monitor that will not stop is killed with the
# children it started.
children_of() { ps -o pid= --ppid "$1" 2>/dev/null || true; }
# Whatever happens, every process started here is stopped and the work folder removed.
stop_all() {
  local status=$?
  trap - EXIT INT TERM
  local pid kids
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    kids="$(children_of "$pid")"
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    # shellcheck disable=SC2086
    kill -KILL "$pid" $kids 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [ "$status" -ne 0 ]; then
    for log in "$work"/*.log; do [ -f "$log" ] && { echo "--- $(basename "$log")"; tail -n 30 "$log"; }; done >&2
  fi
  rm -rf "$work"
  exit "$status"
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

free_port() { "$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
api_key() { head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n'; }

# HOME too, so that nothing reaches the user's own Syncthing or its folders.
export HOME="$work/home" STNOUPGRADE=1 STNORESTART=1 STNODEFAULTFOLDER=1
mkdir -p "$HOME"

start_syncthing() {
  local name="$1" gui="$2" listen="$3" key="$4"
  local home="$work/st-$name"
  "$syncthing" generate --home="$home" --no-default-folder >"$work/st-$name.log" 2>&1
  # The options that keep it on loopback are in place before its first start; the rest of its
  # configuration goes through its REST API.
  cat >"$home/config.xml" <<XML
<configuration version="36">
    <gui enabled="true" tls="false" debugging="false">
        <address>127.0.0.1:$gui</address>
        <apikey>$key</apikey>
        <theme>default</theme>
    </gui>
    <options>
        <listenAddress>tcp://127.0.0.1:$listen</listenAddress>
        <reconnectionIntervalS>5</reconnectionIntervalS>
        <globalAnnounceEnabled>false</globalAnnounceEnabled>
        <localAnnounceEnabled>false</localAnnounceEnabled>
        <relaysEnabled>false</relaysEnabled>
        <natEnabled>false</natEnabled>
        <urAccepted>-1</urAccepted>
        <autoUpgradeIntervalH>0</autoUpgradeIntervalH>
        <startBrowser>false</startBrowser>
        <crashReportingEnabled>false</crashReportingEnabled>
    </options>
</configuration>
XML
  "$syncthing" serve --home="$home" --no-browser --no-restart --no-upgrade --skip-port-probing \
    --gui-address="127.0.0.1:$gui" --gui-apikey="$key" --logflags=2 >>"$work/st-$name.log" 2>&1 &
  pids+=("$!")
}

start_devbridge() {
  local name="$1"
  mkdir -p "$work/data-$name"
  "$devbridge" --data-dir "$work/data-$name" --no-background --device-name "pc-$name" --machine-key "key-$name" \
    >"$work/bridge-$name.log" 2>&1 &
  pids+=("$!")
}

gui_a="$(free_port)"; gui_b="$(free_port)"; listen_a="$(free_port)"; listen_b="$(free_port)"
key_a="$(api_key)"; key_b="$(api_key)"
mkdir -p "$work/folder-a" "$work/folder-b"
start_syncthing a "$gui_a" "$listen_a" "$key_a"
start_syncthing b "$gui_b" "$listen_b" "$key_b"
start_devbridge a
start_devbridge b

# The devbridge's first line: "listening on http://127.0.0.1:PORT/?token=TOKEN".
bridge_address() {
  local log="$work/bridge-$1.log"
  for _ in $(seq 100); do
    if grep -q '^listening on ' "$log" 2>/dev/null; then sed -n 's/^listening on //p' "$log" | head -n 1; return; fi
    sleep 0.1
  done
  echo "remdex-devbridge $1 did not start" >&2
  return 1
}
bridge_a="$(bridge_address a)"
bridge_b="$(bridge_address b)"

# In the background, so that a signal to this script is handled at once, not after the play.
timeout 240 "$python" "$here/play.py" \
  --syncthing "http://127.0.0.1:$gui_a" "$key_a" "tcp://127.0.0.1:$listen_a" "$work/folder-a" \
  --syncthing "http://127.0.0.1:$gui_b" "$key_b" "tcp://127.0.0.1:$listen_b" "$work/folder-b" \
  --bridge "$bridge_a" --bridge "$bridge_b" &
play=$!
pids+=("$play")
wait "$play"
