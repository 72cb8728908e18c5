#!/usr/bin/env bash
# A private Firebird 3 server on 127.0.0.1 for tests, benchmarks and the demo. No init system:
# it runs /usr/sbin/firebird under setsid with a root folder of its own (the library folder's
# files symlinked in, its own firebird.conf and security database), and keeps its databases in a
# temporary folder.
#
#   scripts/firebird-test-server.sh start [--mark FILE]   start unless running; prints the settings
#   scripts/firebird-test-server.sh stop  [--mark FILE]   stop (with --mark: only when FILE says this
#                                                         start launched it) and remove the folder
#   scripts/firebird-test-server.sh status                 running or not; prints the settings
#   scripts/firebird-test-server.sh env                    the settings as shell assignments
#
# Environment:
#   CORVANE_FB_ROOT      the server's folder (default ${TMPDIR:-/tmp}/corvane-firebird-<uid>)
#   CORVANE_FB_PORT      port; default: the first free port from 30503 on
#   CORVANE_FB_PASSWORD  SYSDBA password (default: the settings' default Firebird password)
#
# The settings are also written to $CORVANE_FB_ROOT/server.env (FB_HOST, FB_PORT, FB_PASSWORD,
# FB_DBDIR, FB_ROOT): tests read them from there. Databases belong to the user that runs this.
set -euo pipefail

FB_LIBDIR=${CORVANE_FB_LIBDIR:-/usr/lib/x86_64-linux-gnu/firebird/3.0}
FB_SERVER=/usr/sbin/firebird
FB_SYSTEM_SECURITY=/var/lib/firebird/3.0/system/security3.fdb
FB_SECURITY_SQL=/usr/share/firebird/3.0/security.sql
ROOT=${CORVANE_FB_ROOT:-${TMPDIR:-/tmp}/corvane-firebird-$(id -u)}
PASSWORD=${CORVANE_FB_PASSWORD:-8kwq31b}
HOST=127.0.0.1

die() {
  echo "firebird-test-server: $*" >&2
  exit 1
}

port_in_use() {
  # A connect that succeeds means something listens there.
  (exec 3<>"/dev/tcp/$HOST/$1") 2>/dev/null
}

server_pid() {
  local pid
  [ -f "$ROOT/server.pid" ] || return 1
  pid=$(cat "$ROOT/server.pid" 2>/dev/null) || return 1
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 1
  # The pid must still be our server, not a recycled number.
  [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$FB_SERVER" ] || return 1
  echo "$pid"
}

print_env() {
  cat "$ROOT/server.env"
}

write_env() {
  cat >"$ROOT/server.env" <<EOF
FB_HOST=$HOST
FB_PORT=$1
FB_PASSWORD=$PASSWORD
FB_DBDIR=$ROOT/db
FB_ROOT=$ROOT
EOF
}

choose_port() {
  if [ -n "${CORVANE_FB_PORT:-}" ]; then
    port_in_use "$CORVANE_FB_PORT" && die "port $CORVANE_FB_PORT is in use by another program"
    echo "$CORVANE_FB_PORT"
    return
  fi
  local p
  for p in $(seq 30503 30603); do
    if ! port_in_use "$p"; then
      echo "$p"
      return
    fi
  done
  die "no free port between 30503 and 30603"
}

fb_env() {
  export FIREBIRD="$ROOT/fb" FIREBIRD_LOCK="$ROOT/lock" FIREBIRD_TMP="$ROOT/tmp"
}

prepare_root() {
  local port=$1
  [ -x "$FB_SERVER" ] || die "$FB_SERVER not found (package firebird3.0-server)"
  command -v isql-fb >/dev/null || die "isql-fb not found (package firebird3.0-utils)"
  rm -rf "$ROOT/fb" "$ROOT/lock" "$ROOT/tmp"
  mkdir -p "$ROOT/fb" "$ROOT/lock" "$ROOT/tmp" "$ROOT/db"
  chmod 700 "$ROOT"
  local f name
  for f in "$FB_LIBDIR"/*; do
    name=$(basename "$f")
    case "$name" in firebird.conf | databases.conf | security3.fdb) continue ;; esac
    ln -s "$f" "$ROOT/fb/$name"
  done
  cat >"$ROOT/fb/firebird.conf" <<EOF
RemoteBindAddress = $HOST
RemoteServicePort = $port
SecurityDatabase = $ROOT/fb/security3.fdb
ServerMode = Super
UdfAccess = None
IpcName = corvane_fb_$port
EOF
  cat >"$ROOT/fb/databases.conf" <<EOF
security.db = $ROOT/fb/security3.fdb
{
  RemoteAccess = false
}
# The Marlo server database that the configuration program reads the workplaces from.
DefaultFIBDatabase = $ROOT/db/DefaultFIBDatabase.fdb
EOF
  fb_env
  if [ ! -f "$ROOT/fb/security3.fdb" ]; then
    if [ -r "$FB_SYSTEM_SECURITY" ]; then
      cp "$FB_SYSTEM_SECURITY" "$ROOT/fb/security3.fdb"
    else
      # Not readable for this user: build one from the package's script, as its installer does.
      echo "CREATE DATABASE '$ROOT/fb/security3.fdb' USER SYSDBA;" | isql-fb -q -b >/dev/null
      isql-fb -q -b -user SYSDBA -i "$FB_SECURITY_SQL" "$ROOT/fb/security3.fdb" >/dev/null
    fi
    chmod 600 "$ROOT/fb/security3.fdb"
  fi
  # Embedded access to the private security database sets the password before the server runs.
  local quoted=${PASSWORD//\'/\'\'}
  echo "CREATE OR ALTER USER SYSDBA PASSWORD '$quoted' USING PLUGIN Srp; COMMIT;" |
    isql-fb -q -b -user SYSDBA "$ROOT/fb/security3.fdb" >/dev/null ||
    die "could not set the SYSDBA password in $ROOT/fb/security3.fdb"
}

start() {
  local mark=$1 pid port i
  mkdir -p "$ROOT"
  if pid=$(server_pid); then
    echo "firebird-test-server: running (pid $pid)"
    print_env
    return 0
  fi
  port=$(choose_port)
  prepare_root "$port"
  write_env "$port"
  fb_env
  setsid "$FB_SERVER" </dev/null >"$ROOT/server.log" 2>&1 &
  pid=$!
  echo "$pid" >"$ROOT/server.pid"
  for i in $(seq 1 100); do
    if port_in_use "$port"; then
      [ -n "$mark" ] && echo "$ROOT" >"$mark"
      echo "firebird-test-server: started (pid $pid)"
      print_env
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$ROOT/server.log" >&2 || true
  kill "$pid" 2>/dev/null || true
  die "the server did not start listening on $HOST:$port"
}

stop() {
  local mark=$1 pid i
  if [ -n "$mark" ]; then
    [ -f "$mark" ] || {
      echo "firebird-test-server: not started by this run; left alone"
      return 0
    }
    ROOT=$(cat "$mark")
    rm -f "$mark"
  fi
  if pid=$(server_pid); then
    kill -TERM "$pid" 2>/dev/null || true
    for i in $(seq 1 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    echo "firebird-test-server: stopped (pid $pid)"
  else
    echo "firebird-test-server: not running"
  fi
  case "$ROOT" in
    "" | / | "$HOME") ;;
    *) rm -rf "$ROOT" ;;
  esac
}

status() {
  local pid
  if pid=$(server_pid); then
    echo "firebird-test-server: running (pid $pid)"
    print_env
  else
    echo "firebird-test-server: not running"
    return 3
  fi
}

cmd=${1:-}
shift || true
mark=""
while [ $# -gt 0 ]; do
  case "$1" in
    --mark) mark=$2; shift 2 ;;
    *) die "unknown option $1" ;;
  esac
done
case "$cmd" in
  start) start "$mark" ;;
  stop) stop "$mark" ;;
  status) status ;;
  env) server_pid >/dev/null || die "not running"; print_env ;;
  *)
    echo "usage: $0 start|stop|status|env [--mark FILE]" >&2
    exit 2
    ;;
esac
