#!/usr/bin/env bash
# A throwaway PostgreSQL cluster (Debian's server binaries) for the server tests
# and the server benchmark.
#
#   tests/support/postgres.sh start DIR [--durable]
#       prints the address: postgresql:///postgres?host=DIR/run&user=postgres
#   tests/support/postgres.sh stop DIR
#
# Without --durable nothing is flushed to disk (quick tests); with it the cluster
# writes as a production one would, committing without waiting for the flush
# (the benchmark, to compare with SQLite's WAL mode at synchronous=NORMAL).
#
# The cluster lives in a private folder under /tmp (DIR/run points to it) and
# listens on its Unix socket only, with no TCP port. PostgreSQL refuses to run as
# root: under root it runs as the "postgres" user (or "nobody"). Only that user
# and root can reach the socket, so the cluster trusts whoever connects.
set -euo pipefail

usage() { echo "usage: $0 start DIR [--durable] | stop DIR" >&2; exit 2; }
[ $# -ge 2 ] || usage
action=$1
dir=$2
durable=""
case $action in start|stop) ;; *) usage ;; esac
if [ $# -eq 3 ] && [ "$action" = start ] && [ "$3" = --durable ]; then durable=yes; elif [ $# -ne 2 ]; then usage; fi

bindir=""
for candidate in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
  if [ -x "$candidate/initdb" ] && [ -x "$candidate/pg_ctl" ]; then bindir=$candidate; break; fi
done
if [ -z "$bindir" ]; then
  echo "PostgreSQL server binaries not found under /usr/lib/postgresql (Debian package postgresql;" \
       "scripts/install-deps.sh installs it)" >&2
  exit 1
fi

owner=$(id -un)
if [ "$(id -u)" -eq 0 ]; then
  if id postgres >/dev/null 2>&1; then owner=postgres; else owner=nobody; fi
fi
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u "$owner" -- "$@"; else "$@"; fi
}

stop_cluster() {
  [ -L "$dir/run" ] || { rm -rf "$dir"; return 0; }
  local cluster
  cluster=$(readlink "$dir/run")
  if [ -f "$cluster/data/postmaster.pid" ]; then
    as_owner "$bindir/pg_ctl" -D "$cluster/data" -m fast -w stop >/dev/null 2>&1 ||
      as_owner "$bindir/pg_ctl" -D "$cluster/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  case $cluster in /tmp/remdex-postgres.*) rm -rf "$cluster" ;; esac
  rm -rf "$dir"
}

if [ "$action" = stop ]; then
  stop_cluster
  exit 0
fi

# A cluster left by an interrupted run goes first.
stop_cluster
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
socket="$dir/run/.s.PGSQL.5432"
if [ ${#socket} -gt 100 ]; then
  echo "$dir is too deep for a Unix socket address (${#socket} characters; at most 100)" >&2
  exit 1
fi

cluster=$(mktemp -d /tmp/remdex-postgres.XXXXXX)
chmod 700 "$cluster"
[ "$owner" = "$(id -un)" ] || chown "$owner" "$cluster"
ln -s "$cluster" "$dir/run"

if ! as_owner "$bindir/initdb" -D "$cluster/data" -U postgres -A trust -E UTF8 --locale=C --no-sync \
     --no-instructions > "$cluster/initdb.log" 2>&1; then
  cat "$cluster/initdb.log" >&2
  exit 1
fi
settings="-c listen_addresses='' -c unix_socket_directories='$cluster' -c max_connections=200 -c synchronous_commit=off"
# The tests need no durability: without flushes they stay quick.
[ -n "$durable" ] || settings="$settings -c fsync=off -c full_page_writes=off"
if ! as_owner "$bindir/pg_ctl" -D "$cluster/data" -l "$cluster/server.log" -w -t 30 -o "$settings" start > /dev/null; then
  cat "$cluster/server.log" >&2
  exit 1
fi
echo "postgresql:///postgres?host=$dir/run&user=postgres"
