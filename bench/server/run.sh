#!/usr/bin/env bash
# Loads remdex-server's update-offer and ".ics" endpoints with wrk, and nginx
# serving static files of the same bytes on the same machine as the reference.
# Prints requests per second of both and the ratio remdex-server / nginx.
#
#   bench/server/run.sh [--server PATH] [--duration 10s] [--connections 8] [--threads 2] [--events 200]
#
# Needs: a built remdex-server, nginx (Debian nginx-light), wrk, curl, python3.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
server_bin="${REMDEX_SERVER:-$root/build/server/remdex-server}"
duration=10s
connections=8
threads=2
events=200

while (($#)); do
  case $1 in
    --server) server_bin=$2; shift 2 ;;
    --duration) duration=$2; shift 2 ;;
    --connections) connections=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    --events) events=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

for tool in nginx wrk curl python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (Debian: nginx-light, wrk, curl, python3)" >&2; exit 1; }
done
[ -x "$server_bin" ] || { echo "no remdex-server at $server_bin (build it: cmake --build build --target remdex-server)" >&2; exit 1; }

work=$(mktemp -d /tmp/remdex-server-bench.XXXXXX)
# nginx workers may run as another user when started as root: let them read the files.
chmod 755 "$work"
server_pid=""
nginx_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# A release newer than the running version, so the offer is a full manifest.
release="$work/releases/linux/x86_64/1.4.0"
mkdir -p "$release"
head -c 1048576 /dev/urandom > "$release/remdex-1.4.0"
printf 'untrusted comment: signature from minisign secret key\nRUQbenchsignature\ntrusted comment: timestamp:1765700000\tfile:remdex-1.4.0\nAbCd\n' \
  > "$release/remdex-1.4.0.minisig"
printf '{"file":"remdex-1.4.0","notes":"Nouveaux rappels et corrections.","pub_date":"2027-01-15T10:00:00Z"}\n' \
  > "$release/release.json"

"$server_bin" --data-dir "$work/data" --listen 127.0.0.1:0 --releases "$work/releases" > "$work/server.out" 2> "$work/server.err" &
server_pid=$!
for _ in $(seq 100); do grep -q '^listening on ' "$work/server.out" 2>/dev/null && break; sleep 0.05; done
server_url=$(sed -n 's/^listening on //p' "$work/server.out")
[ -n "$server_url" ] || { echo "remdex-server did not start:" >&2; cat "$work/server.err" >&2; exit 1; }

# A calendar of $events all-day deadlines with three reminders each, as the program writes it.
python3 - "$events" > "$work/feed.ics" <<'EOF'
import sys
n = int(sys.argv[1])
lines = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Brenthal//Remdex//FR", "CALSCALE:GREGORIAN",
         "METHOD:PUBLISH", "X-WR-CALNAME:Remdex", "X-WR-CALDESC:Mes échéances et rendez-vous (Remdex)",
         "REFRESH-INTERVAL;VALUE=DURATION:PT4H", "X-PUBLISHED-TTL:PT4H"]
for i in range(n):
    day = f"2027{1 + i % 12:02d}{1 + i % 28:02d}"
    end = f"2027{1 + i % 12:02d}{2 + i % 28:02d}"
    title = f"Échéance numéro {i}"
    lines += ["BEGIN:VEVENT", f"UID:{i}@remdex.be", "DTSTAMP:20261214T080000Z", f"SUMMARY:{title}",
              f"DTSTART;VALUE=DATE:{day}", f"DTEND;VALUE=DATE:{end}", "TRANSP:TRANSPARENT",
              "RRULE:FREQ=YEARLY;INTERVAL=1", "CATEGORIES:Remdex"]
    for trigger in ("-PT42660M", "-PT9540M", "PT540M"):
        lines += ["BEGIN:VALARM", "ACTION:DISPLAY", f"DESCRIPTION:{title}", f"TRIGGER:{trigger}", "END:VALARM"]
    lines += ["END:VEVENT"]
lines += ["END:VCALENDAR"]
sys.stdout.write("".join(line + "\r\n" for line in lines))
EOF

token=0123456789abcdef0123456789abcdef
key=$(printf 'a%.0s' $(seq 64))
offer_path=/api/apps/remdex/update/linux/x86_64/1.3.0
feed_path=/api/apps/remdex/calendar/$token.ics
status=$(curl -s -o /dev/null -w '%{http_code}' -X PUT -H "X-Calendar-Key: $key" \
  -H 'Content-Type: text/calendar; charset=utf-8' --data-binary "@$work/feed.ics" "$server_url/api/apps/remdex/calendar/$token")
[ "$status" = 201 ] || { echo "publishing the test feed failed: $status" >&2; exit 1; }

# nginx serves the very bytes the server answers.
mkdir -p "$work/www" "$work/nginx"
chmod 755 "$work/www"
curl -sf "$server_url$offer_path" > "$work/www/offer.json"
curl -sf "$server_url$feed_path" > "$work/www/feed.ics"
chmod 644 "$work/www/"*

nginx_port=$(free_port)
cat > "$work/nginx/nginx.conf" <<EOF
worker_processes 2;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  types { application/json json; text/calendar ics; }
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
    location / { }
  }
}
EOF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' 2> "$work/nginx/stderr" &
nginx_pid=$!
for _ in $(seq 100); do curl -sf -o /dev/null "http://127.0.0.1:$nginx_port/offer.json" && break; sleep 0.05; done
curl -sf -o /dev/null "http://127.0.0.1:$nginx_port/offer.json" || { echo "nginx did not start:" >&2; cat "$work/nginx/stderr" "$work/nginx/error.log" >&2; exit 1; }

# Requests per second of one wrk run; any non-2xx answer spoils the run.
load() {
  local out
  out=$(wrk -t"$threads" -c"$connections" -d"$duration" "$1")
  if grep -q 'Non-2xx' <<< "$out"; then echo "non-2xx answers from $1:" >&2; echo "$out" >&2; exit 1; fi
  awk '/^Requests\/sec:/ { print $2 }' <<< "$out"
}

echo "wrk -t$threads -c$connections -d$duration on loopback; $(nproc) cores"
printf '%-14s %10s %14s %14s %8s\n' endpoint bytes remdex-server nginx ratio
for name in offer feed; do
  if [ $name = offer ]; then path=$offer_path; file=offer.json; else path=$feed_path; file=feed.ics; fi
  ours=$(load "$server_url$path")
  theirs=$(load "http://127.0.0.1:$nginx_port/$file")
  ratio=$(python3 -c "print(f'{$ours / $theirs:.2f}')")
  printf '%-14s %10s %14s %14s %8s\n' "$name" "$(stat -c %s "$work/www/$file")" "$ours" "$theirs" "$ratio"
done
