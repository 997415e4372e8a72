#!/usr/bin/env bash
# A throwaway PostgreSQL server for the tests of one build folder.
#   pg_server.sh start STATE   initdb + start; writes the connection to STATE
#   pg_server.sh stop STATE    stops the server and removes its folder
# The server lives in its own temporary folder, listens on a Unix socket
# there and on a free TCP port of 127.0.0.1 (for tests that put a proxy
# between the program and the server; only the password role may log in
# over TCP, with its password), and runs as the `postgres` user when started by root
# (initdb and the server refuse to run as root). Every build folder has its
# own STATE file and so its own server, so two test runs do not meet.
#
# STATE is a shell fragment: PGTEST_DIR, PGTEST_SOCKET, PGTEST_PORT (of the
# socket and of 127.0.0.1), PGTEST_CONNINFO (superuser, trust),
# PGTEST_PASSWORD_USER/_PASSWORD (a role that must log in with a password)
# and PGTEST_BINDIR (the server's programs).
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
  super=quenlow_test
  as_server_user "$bindir/initdb" -D "$dir/data" -U "$super" --auth=trust --no-sync \
    --encoding=UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 ||
    { cat "$dir/initdb.log" >&2; exit 1; }
  # The password role logs in with scram; everything else is trusted on the
  # socket in this private folder only. Over TCP only the password role
  # gets in, with its password.
  hba="$dir/data/pg_hba.conf"
  {
    echo "local all quenlow_pw scram-sha-256"
    echo "local all all trust"
    echo "host all quenlow_pw 127.0.0.1/32 scram-sha-256"
  } >"$hba"
  # A port no other server of this machine uses: tried until one is free.
  started=""
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    port=$((20000 + RANDOM % 30000))
    if as_server_user "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "-c listen_addresses=127.0.0.1 -k $dir -p $port -c max_connections=60 -c shared_buffers=64MB" \
      start >/dev/null 2>&1; then
      started=yes
      break
    fi
  done
  [[ -n "$started" ]] || { cat "$dir/server.log" >&2; exit 1; }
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
PGTEST_BINDIR=$bindir
EOF
  ;;
*)
  echo "pg_server.sh: unknown command $command" >&2
  exit 2
  ;;
esac
