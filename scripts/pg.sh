# shellcheck shell=bash
# Throwaway PostgreSQL clusters for tests and the demo, and the ODBC data
# sources that point at them. Source it; it only defines functions.
#
#   pg_up   DIR PORT          cluster in DIR (data in DIR/data, socket in DIR)
#   pg_up_free DIR FIRST LAST the same on the first free port of FIRST..LAST,
#                             which it leaves in PG_UP_PORT
#   pg_down DIR               stop it, if it runs
#   pg_sql  DIR PORT [SQL...] run SQL as the admin in the database paper;
#                             without SQL, read it from stdin
#   odbc_ini FILE DSN PORT [KEY=VALUE...]
#                             write the DSN section of FILE (for ODBCINI)

: "${PG_BIN:=/usr/lib/postgresql/15/bin}"
_pg_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# The server will not run as root: root hands the work to the postgres user.
_pg_as() {
  if [ "$(id -u)" -eq 0 ]; then
    (cd / && runuser -u postgres -- "$@")
  else
    "$@"
  fi
}

pg_up() {
  local dir=${1:?usage: pg_up DIR PORT} port=${2:?usage: pg_up DIR PORT}
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres:postgres "$dir"
    # A home directory of mode 0700 on the way (root's is) locks the server out.
    if ! _pg_as test -w "$dir"; then
      echo "pg_up: the postgres user cannot reach $dir; choose a directory outside closed parents (e.g. under /var/tmp)" >&2
      return 1
    fi
  fi
  local data=$dir/data
  if [ ! -f "$data/PG_VERSION" ]; then
    _pg_as "$PG_BIN/initdb" -D "$data" -U postgres -E UTF8 --no-locale -A trust >"$dir/initdb.log" 2>&1 || {
      cat "$dir/initdb.log" >&2
      return 1
    }
    # Only the admin gets in without a password, and only over the socket;
    # the tool's login must prove its password over TCP.
    printf '%s\n' \
      'local all    postgres              trust' \
      'host  paper  libuser  127.0.0.1/32 scram-sha-256' |
      _pg_as tee "$data/pg_hba.conf" >/dev/null
  fi
  if _pg_as "$PG_BIN/pg_ctl" -D "$data" status >/dev/null 2>&1; then
    # Running on another port from an earlier call: move it.
    [ "$(sed -n 4p "$data/postmaster.pid")" = "$port" ] || pg_down "$dir"
  fi
  if ! _pg_as "$PG_BIN/pg_ctl" -D "$data" status >/dev/null 2>&1; then
    _pg_as "$PG_BIN/pg_ctl" -D "$data" -l "$dir/server.log" -w -t 60 \
      -o "-p $port -k '$dir' -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
      start >/dev/null || {
      tail -n 20 "$dir/server.log" >&2
      return 1
    }
  fi
  if [ -z "$(_pg_psql "$dir" "$port" postgres -c "select 1 from pg_database where datname = 'paper'")" ]; then
    _pg_psql "$dir" "$port" postgres -c "create database paper encoding 'UTF8' template template0"
  fi
  _pg_psql "$dir" "$port" paper -f "$_pg_here/sql/schema.sql"
}

_pg_port_free() {
  ! ss -Hltn "sport = :$1" 2>/dev/null | grep -q . && [ ! -e "/tmp/.s.PGSQL.$1" ]
}

# shellcheck disable=SC2034 # PG_UP_PORT is the callers' result
pg_up_free() {
  local dir=${1:?usage: pg_up_free DIR FIRST LAST} first=${2:?usage: pg_up_free DIR FIRST LAST}
  local last=${3:?usage: pg_up_free DIR FIRST LAST} p tries=0 err
  mkdir -p "$dir"
  err=$dir/start.err
  : >"$err"
  PG_UP_PORT=
  # Another server may take a port between the look and the start: try on,
  # three times at most.
  for p in $(seq "$first" "$last"); do
    _pg_port_free "$p" || continue
    if pg_up "$dir" "$p" 2>"$err"; then
      PG_UP_PORT=$p
      return 0
    fi
    tries=$((tries + 1))
    [ "$tries" -lt 3 ] || break
  done
  [ ! -s "$err" ] || cat "$err" >&2
  echo "pg_up_free: could not start a server on a port of $first-$last" >&2
  return 1
}

pg_down() {
  local data=${1:?usage: pg_down DIR}/data
  [ -f "$data/postmaster.pid" ] || return 0
  _pg_as "$PG_BIN/pg_ctl" -D "$data" -m fast -w stop >/dev/null 2>&1 || true
}

_pg_psql() {
  local dir=$1 port=$2 db=$3
  shift 3
  PGOPTIONS='-c client_min_messages=warning' \
    "$PG_BIN/psql" -X -q -At -v ON_ERROR_STOP=1 -h "$dir" -p "$port" -U postgres -d "$db" "$@"
}

pg_sql() {
  local dir=${1:?usage: pg_sql DIR PORT [SQL...]} port=${2:?usage: pg_sql DIR PORT [SQL...]}
  shift 2
  local args=(-f -) s
  if [ $# -gt 0 ]; then
    args=()
    for s in "$@"; do args+=(-c "$s"); done
  fi
  _pg_psql "$dir" "$port" paper "${args[@]}"
}

odbc_ini() {
  local file=${1:?usage: odbc_ini FILE DSN PORT [KEY=VALUE...]}
  local dsn=${2:?usage: odbc_ini FILE DSN PORT [KEY=VALUE...]}
  local port=${3:?usage: odbc_ini FILE DSN PORT [KEY=VALUE...]}
  shift 3
  # Texts travel as GBK, the operators' code page. Without UseDeclareFetch
  # the driver holds a whole select in memory (about 47 MB for a million
  # short codes); with it, it reads 1000 rows at a time through a WITH HOLD
  # cursor, and each update still commits on its own.
  # No connect_timeout in Pqopt: the driver refuses to connect when it is
  # given together with SQL_ATTR_LOGIN_TIMEOUT.
  local defaults=(
    "Driver=PostgreSQL ANSI"
    "Servername=127.0.0.1"
    "Port=$port"
    "Database=paper"
    "ConnSettings=set client_encoding to 'GBK'"
    "UseDeclareFetch=1"
    "Fetch=1000"
  )
  local lines=() kv e overridden
  for kv in "${defaults[@]}"; do
    overridden=
    for e in "$@"; do [ "${e%%=*}" = "${kv%%=*}" ] && overridden=1; done
    [ -n "$overridden" ] || lines+=("$kv")
  done
  lines+=("$@")
  mkdir -p "$(dirname "$file")"
  local tmp
  tmp=$(mktemp "$file.XXXXXX")
  {
    if [ -f "$file" ]; then
      awk -v s="[$dsn]" '/^[[:space:]]*\[/ { skip = ($1 == s) } !skip' "$file"
    fi
    printf '[%s]\n' "$dsn"
    printf '%s\n' "${lines[@]}" ""
  } >"$tmp"
  mv "$tmp" "$file"
}
