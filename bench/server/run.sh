#!/usr/bin/env bash
# remdex-server under wrk, on loopback:
#  - one instance on its SQLite file, against nginx serving the same bytes as
#    static files (the update offer and a feed);
#  - two instances on one PostgreSQL database behind nginx (upstream with
#    kept-alive connections), against the single SQLite instance: feed GET, feed
#    GET whose ETag matches (304), and feed PUT over 256 feeds.
# Prints requests per second and the 99th percentile latency of each run, and
# the ratio remdex-server / nginx for the static comparisons.
#
#   bench/server/run.sh [BUILD_DIR] [--server PATH] [--duration 10s] [--connections 8] [--threads 2] [--events 200]
#
# Needs: a built remdex-server, nginx (Debian nginx-light), wrk, curl, python3,
# and PostgreSQL's server (Debian postgresql; started here in a temporary folder).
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
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) server_bin=$(cd "$1" && pwd)/server/remdex-server; shift ;;
  esac
done

for tool in nginx wrk curl python3 psql; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (Debian: nginx-light, wrk, curl, python3, postgresql)" >&2; exit 1; }
done
[ -x "$server_bin" ] || { echo "no remdex-server at $server_bin (build it: cmake --build build --target remdex-server)" >&2; exit 1; }

work=$(mktemp -d /tmp/remdex-server-bench.XXXXXX)
# nginx workers may run as another user when started as root: let them read the files.
chmod 755 "$work"
pids=()
nginx_pid=""
postgres_started=""
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  [ -n "$postgres_started" ] && "$root/tests/support/postgres.sh" stop "$work/pg" || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# Starts one remdex-server with the given store arguments; its address goes into urls[NAME].
declare -A urls
start_server() {
  local name=$1; shift
  "$server_bin" "$@" --listen 127.0.0.1:0 --releases "$work/releases" > "$work/$name.out" 2> "$work/$name.err" &
  pids+=($!)
  for _ in $(seq 100); do grep -q '^listening on ' "$work/$name.out" 2>/dev/null && break; sleep 0.05; done
  urls[$name]=$(sed -n 's/^listening on //p' "$work/$name.out")
  [ -n "${urls[$name]}" ] || { echo "remdex-server ($name) did not start:" >&2; cat "$work/$name.err" >&2; exit 1; }
}

# A release newer than the running version, so the offer is a full manifest.
release="$work/releases/linux/x86_64/1.4.0"
mkdir -p "$release"
head -c 1048576 /dev/urandom > "$release/remdex-1.4.0"
printf 'untrusted comment: signature from minisign secret key\nRUQbenchsignature\ntrusted comment: timestamp:1765700000\tfile:remdex-1.4.0\nAbCd\n' \
  > "$release/remdex-1.4.0.minisig"
printf '{"file":"remdex-1.4.0","notes":"Nouveaux rappels et corrections.","pub_date":"2027-01-15T10:00:00Z"}\n' \
  > "$release/release.json"

# PostgreSQL as a production server would write (flushes on), committing
# without waiting for them, as SQLite's WAL mode does at synchronous=NORMAL.
admin_url=$("$root/tests/support/postgres.sh" start "$work/pg" --durable)
postgres_started=yes
psql -q "$admin_url" -c 'CREATE DATABASE remdex_bench' >/dev/null
database_url="postgresql:///remdex_bench?host=$work/pg/run&user=postgres"

start_server sqlite --data-dir "$work/data"
# As many threads as connections nginx may hold to an instance (its two workers
# keep 8 idle ones each, 8 more busy at most), which the server needed while a
# kept-alive connection held a thread; kept so that runs compare with earlier ones.
start_server pg1 --database "$database_url" --threads 24
start_server pg2 --database "$database_url" --threads 24
sqlite_url=${urls[sqlite]}
pg_one=${urls[pg1]}
pg_two=${urls[pg2]}

# A calendar of $events all-day deadlines with three reminders each, as the program writes it.
python3 - "$events" > "$work/feed.ics" <<'PY'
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
PY

# nginx: the static reference, and the address in front of the two PostgreSQL instances.
mkdir -p "$work/www" "$work/nginx"
chmod 755 "$work/www"
static_port=$(free_port)
proxy_port=$(free_port)
cat > "$work/nginx/nginx.conf" <<NGINX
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
    listen 127.0.0.1:$static_port;
    root $work/www;
    location / { }
  }
  upstream remdex {
    server ${pg_one#http://};
    server ${pg_two#http://};
    keepalive 8;
  }
  server {
    listen 127.0.0.1:$proxy_port;
    client_max_body_size 5m;
    location / {
      proxy_pass http://remdex;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      # A feed of a few hundred deadlines stays in memory rather than a temporary file.
      proxy_buffer_size 16k;
      proxy_buffers 32 16k;
    }
  }
}
NGINX
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' 2> "$work/nginx/stderr" &
nginx_pid=$!
proxy_url="http://127.0.0.1:$proxy_port"
static_url="http://127.0.0.1:$static_port"
for _ in $(seq 100); do curl -sf -o /dev/null "$proxy_url/politique-confidentialite" && break; sleep 0.05; done
curl -sf -o /dev/null "$proxy_url/politique-confidentialite" ||
  { echo "nginx did not start:" >&2; cat "$work/nginx/stderr" "$work/nginx/error.log" >&2; exit 1; }

token=0123456789abcdef0123456789abcdef
key=$(printf 'a%.0s' $(seq 64))
offer_path=/api/apps/remdex/update/linux/x86_64/1.3.0
feed_path=/api/apps/remdex/calendar/$token.ics
for target in "$sqlite_url" "$proxy_url"; do
  status=$(curl -s -o /dev/null -w '%{http_code}' -X PUT -H "X-Calendar-Key: $key" \
    -H 'Content-Type: text/calendar; charset=utf-8' --data-binary "@$work/feed.ics" "$target/api/apps/remdex/calendar/$token")
  [ "$status" = 201 ] || { echo "publishing the test feed on $target failed: $status" >&2; exit 1; }
done

curl -sf "$sqlite_url$offer_path" > "$work/www/offer.json"
curl -sf "$sqlite_url$feed_path" > "$work/www/feed.ics"
chmod 644 "$work/www/"*
etag_of() { curl -sfI "$1" | sed -n 's/^[Ee][Tt][Aa][Gg]: //p' | tr -d '\r'; }
etag=$(etag_of "$sqlite_url$feed_path")
[ "$etag" = "$(etag_of "$proxy_url$feed_path")" ] || { echo "the two stores give the feed different ETags" >&2; exit 1; }
static_etag=$(etag_of "$static_url/feed.ics")

# PUT of the same calendar, cycling over 256 feeds of one key (first PUT 201, then 204).
cat > "$work/put.lua" <<LUA
local file = io.open("$work/feed.ics", "rb")
local body = file:read("*a")
file:close()
local headers = { ["X-Calendar-Key"] = "$key", ["Content-Type"] = "text/calendar; charset=utf-8" }
local n = 0
request = function()
  n = n + 1
  return wrk.format("PUT", string.format("/api/apps/remdex/calendar/%032x", n % 256), headers, body)
end
LUA

# One wrk run: prints "requests/s p99"; an answer of 400 or more spoils the run.
load() {
  local out
  out=$(wrk -t"$threads" -c"$connections" -d"$duration" --latency "$@")
  if grep -q 'Non-2xx' <<< "$out"; then echo "error answers from $*:" >&2; echo "$out" >&2; exit 1; fi
  echo "$(awk '/^Requests\/sec:/ { print $2 }' <<< "$out") $(awk '$1 == "99%" { print $2 }' <<< "$out")"
}

row() { printf '%-24s %-26s %12s %10s\n' "$@"; }
echo "wrk -t$threads -c$connections -d$duration on loopback; $(nproc) cores; feed of $(stat -c %s "$work/feed.ics") octets"
row case target requests/s p99
declare -A rps
measure() {  # measure CASE TARGET wrk-arguments…
  local name=$1 target=$2; shift 2
  read -r r p99 < <(load "$@")
  rps["$name|$target"]=$r
  row "$name" "$target" "$r" "$p99"
}
measure "offer" "sqlite, 1 instance" "$sqlite_url$offer_path"
measure "offer" "nginx static" "$static_url/offer.json"
measure "feed GET" "sqlite, 1 instance" "$sqlite_url$feed_path"
measure "feed GET" "postgresql, 2 + nginx" "$proxy_url$feed_path"
measure "feed GET" "nginx static" "$static_url/feed.ics"
measure "feed GET, ETag matches" "sqlite, 1 instance" -H "If-None-Match: $etag" "$sqlite_url$feed_path"
measure "feed GET, ETag matches" "postgresql, 2 + nginx" -H "If-None-Match: $etag" "$proxy_url$feed_path"
measure "feed GET, ETag matches" "nginx static" -H "If-None-Match: $static_etag" "$static_url/feed.ics"
measure "feed PUT" "sqlite, 1 instance" -s "$work/put.lua" "$sqlite_url"
measure "feed PUT" "postgresql, 2 + nginx" -s "$work/put.lua" "$proxy_url"

ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }
echo
echo "remdex-server on SQLite / nginx static:" \
  "offer $(ratio "${rps[offer|sqlite, 1 instance]}" "${rps[offer|nginx static]}")," \
  "feed GET $(ratio "${rps[feed GET|sqlite, 1 instance]}" "${rps[feed GET|nginx static]}")," \
  "feed GET with ETag $(ratio "${rps[feed GET, ETag matches|sqlite, 1 instance]}" "${rps[feed GET, ETag matches|nginx static]}")"
echo "two instances on PostgreSQL behind nginx / one on SQLite:" \
  "feed GET $(ratio "${rps[feed GET|postgresql, 2 + nginx]}" "${rps[feed GET|sqlite, 1 instance]}")," \
  "with ETag $(ratio "${rps[feed GET, ETag matches|postgresql, 2 + nginx]}" "${rps[feed GET, ETag matches|sqlite, 1 instance]}")," \
  "PUT $(ratio "${rps[feed PUT|postgresql, 2 + nginx]}" "${rps[feed PUT|sqlite, 1 instance]}")"
