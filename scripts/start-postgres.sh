#!/usr/bin/env bash
# Starts a throw-away PostgreSQL 15 server on loopback for the database tests and prints the
# variables that point the tests at it. Usage: eval "$(bash scripts/start-postgres.sh)"
# Stop it with: bash scripts/start-postgres.sh --stop
set -euo pipefail

PGBIN=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
PGDATA_DIR=${QUILLON_PG_DIR:-/tmp/quillon-pg}
PGPORT=${QUILLON_PG_PORT:-54329}

as_pg() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

if [ "${1:-}" = "--stop" ]; then
  [ -d "$PGDATA_DIR" ] && as_pg "$PGBIN/pg_ctl" -D "$PGDATA_DIR" -m fast stop >/dev/null 2>&1 || true
  exit 0
fi

if [ -z "$PGBIN" ]; then
  echo "PostgreSQL não está instalado (scripts/install-deps.sh --tests)" >&2
  exit 1
fi

if ! as_pg "$PGBIN/pg_ctl" -D "$PGDATA_DIR" status >/dev/null 2>&1; then
  rm -rf "$PGDATA_DIR"
  mkdir -p "$PGDATA_DIR"
  [ "$(id -u)" -eq 0 ] && chown postgres:postgres "$PGDATA_DIR"
  as_pg "$PGBIN/initdb" -D "$PGDATA_DIR" -U postgres -A trust -E UTF8 --locale=C.UTF-8 >/dev/null
  as_pg "$PGBIN/pg_ctl" -D "$PGDATA_DIR" -l "$PGDATA_DIR/server.log" -w \
    -o "-h 127.0.0.1 -p $PGPORT -k $PGDATA_DIR -c fsync=off -c max_connections=200" start >/dev/null
fi

echo "export QUILLON_TEST_PG_HOST=127.0.0.1"
echo "export QUILLON_TEST_PG_PORT=$PGPORT"
echo "export QUILLON_TEST_PG_USER=postgres"
echo "export QUILLON_TEST_PG_PASSWORD="
