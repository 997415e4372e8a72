#!/usr/bin/env bash
# A throwaway PostgreSQL server for the tests of one build folder.
#   pg_server.sh start STATE   initdb + start; writes the connection to STATE
#   pg_server.sh stop STATE    stops the server and removes its folder
# The server lives in its own temporary folder, listens only on a Unix socket
# there (no TCP port), and runs as the `postgres` user when started by root
# (initdb and the server refuse to run as root). Every build folder has its
# own STATE file and so its own server, so two test runs do not meet.
#
# STATE is a shell fragment: PGTEST_DIR, PGTEST_SOCKET, PGTEST_PORT,
# PGTEST_CONNINFO (superuser, trust) and PGTEST_PASSWORD_USER/_PASSWORD (a
# role that must log in with a password).
set -euo pipefail

command="${1:?start or stop}"
state="${2:?state file}"

bindir=""
for d in /usr/lib/postgresql/*/bin; do
  [[ -x "$d/initdb" ]] && bindir="$d"
done
[[ -n "$bindir" ]] || { echo "pg_server.sh: PostgreSQL is not installed (scripts/install-deps.sh --test)" >&2; exit 1; }

as_server_user() {
  if [[ $(id -u) -eq 0 ]]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

stop_server() {
  [[ -f "$state" ]] || return 0
  # shellcheck disable=SC1090
  source "$state"
  if [[ -n "${PGTEST_DIR:-}" && -d "$PGTEST_DIR/data" ]]; then
    as_server_user "$bindir/pg_ctl" -D "$PGTEST_DIR/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  [[ -n "${PGTEST_DIR:-}" && "$PGTEST_DIR" == /tmp/quenlow-pg.* ]] && rm -rf "$PGTEST_DIR"
  rm -f "$state"
}

case "$command" in
stop)
  stop_server
  ;;
start)
  stop_server  # a server left behind by an interrupted run
  dir="$(mktemp -d /tmp/quenlow-pg.XXXXXX)"
  chmod 755 "$dir"
  [[ $(id -u) -eq 0 ]] && chown postgres: "$dir"
  port=5432
  super=quenlow_test
  as_server_user "$bindir/initdb" -D "$dir/data" -U "$super" --auth=trust --no-sync \
    --encoding=UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 ||
    { cat "$dir/initdb.log" >&2; exit 1; }
  # The password role logs in with scram; everything else is trusted, which
  # is safe because only the socket in this private folder is served.
  hba="$dir/data/pg_hba.conf"
  {
    echo "local all quenlow_pw scram-sha-256"
    echo "local all all trust"
  } >"$hba"
  as_server_user "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses='' -k $dir -p $port -c max_connections=60 -c shared_buffers=64MB" start >/dev/null ||
    { cat "$dir/server.log" >&2; exit 1; }
  conninfo="host=$dir port=$port user=$super dbname=postgres"
  "$bindir/psql" -X -q -v ON_ERROR_STOP=1 "$conninfo" \
    -c "CREATE ROLE quenlow_pw LOGIN PASSWORD 'pw-for-tests'" >/dev/null
  cat >"$state" <<EOF
PGTEST_DIR=$dir
PGTEST_SOCKET=$dir
PGTEST_PORT=$port
PGTEST_CONNINFO="$conninfo"
PGTEST_PASSWORD_USER=quenlow_pw
PGTEST_PASSWORD=pw-for-tests
EOF
  ;;
*)
  echo "pg_server.sh: unknown command $command" >&2
  exit 2
  ;;
esac
