# shellcheck shell=bash
# The tests' PostgreSQL server: sourced by scripts/test.sh; it only defines
# functions.
#
#   testdb_up RUN_DIR   start (or reuse) the test cluster, empty the tables,
#                       write RUN_DIR/odbc.ini and export
#                         ODBCINI            that file
#                         PAPERKIND_PG_DIR   the cluster (pg.sh's DIR)
#                         PAPERKIND_PG_PORT  its TCP port on 127.0.0.1
#   testdb_down         stop it again (the initialised cluster stays for the
#                       next run)
#
# Data sources in the file:
#   LibODBC         the tool's default alias; the login is libuser/libpass
#   LibWholeResult  the same without UseDeclareFetch: the driver reads a
#                   whole select into memory at once
#   LibSmallFetch   the same through a cursor 3 rows at a time, so that a
#                   short walk crosses several fetches
#   PaperAdmin      the admin (postgres, no password) for the tests' own set-up

_testdb_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$_testdb_here/pg.sh"

# One cluster per TOOL_HOME, so that two checkouts testing at once do not
# empty each other's tables. Root's home is closed to the postgres user, so
# it lives under /var/tmp.
_testdb_dir() {
  local key
  key=$(printf '%s' "${TOOL_HOME:-$HOME}" | cksum | cut -d' ' -f1)
  echo "/var/tmp/paperkind-test-$(id -u)/pg-$key"
}

testdb_up() {
  local run=${1:?usage: testdb_up RUN_DIR}
  local dir=${PAPERKIND_PG_DIR:-$(_testdb_dir)}
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  local data=$dir/data port=

  # A cluster left running by an interrupted run keeps its port.
  if [ -f "$data/postmaster.pid" ]; then
    port=$(sed -n 4p "$data/postmaster.pid")
    if [ -n "$port" ] && ! pg_up "$dir" "$port" >/dev/null 2>&1; then port=; fi
  fi
  if [ -z "$port" ]; then
    pg_up_free "$dir" 55440 55540 || { echo "testdb: could not start the test server" >&2; return 1; }
    port=$PG_UP_PORT
  fi

  # pg.sh lets the admin in over the socket only; the tests' fixture connects
  # through ODBC, which goes over TCP.
  if ! grep -q '^host[[:space:]]\+all[[:space:]]\+postgres[[:space:]]\+127\.0\.0\.1/32' "$data/pg_hba.conf"; then
    echo 'host  all    postgres  127.0.0.1/32 trust' >>"$data/pg_hba.conf"
    pg_sql "$dir" "$port" "select pg_reload_conf()" >/dev/null
  fi

  # Each run starts from empty tables; sessions a crashed test left behind
  # must not hold locks on them.
  pg_sql "$dir" "$port" \
    "select pg_terminate_backend(pid) from pg_stat_activity where datname = 'paper' and pid <> pg_backend_pid()" \
    "truncate dbo.lib_baokan, dbo.lib_bkzd, dbo.lib_bkzdtmp" >/dev/null

  mkdir -p "$run"
  local ini
  ini=$(cd "$run" && pwd)/odbc.ini
  rm -f "$ini"
  odbc_ini "$ini" LibODBC "$port"
  odbc_ini "$ini" LibWholeResult "$port" UseDeclareFetch=0
  odbc_ini "$ini" LibSmallFetch "$port" UseDeclareFetch=1 Fetch=3
  odbc_ini "$ini" PaperAdmin "$port" "Username=postgres"

  export ODBCINI=$ini
  export PAPERKIND_PG_DIR=$dir
  export PAPERKIND_PG_PORT=$port
  _testdb_running=$dir
}

testdb_down() {
  local dir=${_testdb_running:-${PAPERKIND_PG_DIR:-}}
  [ -n "$dir" ] || return 0
  pg_down "$dir"
  _testdb_running=
}
