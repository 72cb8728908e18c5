#!/usr/bin/env bash
# Creates a fresh Marlo 2.0 stand-in workplace database on a Firebird server and loads its schema,
# the journal tables of the given years and (with --seed) the demo seed data.
#
#   testkit/marlo2/marlo2-load.sh [--seed] [--years "2024 2025"] [--replace] DATABASE
#
# DATABASE is what the link puts into FirebirdDatabaseName: "host/port:/path/to/file.fdb"
# (a plain path works with the embedded engine). The login comes from ISC_USER / ISC_PASSWORD
# (default SYSDBA and the password of the test server's environment). The years default to the
# current and the previous year. --replace drops an existing database of that name first.
# Seed texts are UTF-8 in the repository and reach the database as CP949 bytes.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
seed=0
replace=0
this_year=$(date +%Y)
years="$this_year $((this_year - 1))"
while [ $# -gt 1 ]; do
  case "$1" in
    --seed) seed=1; shift ;;
    --replace) replace=1; shift ;;
    --years) years="$2"; shift 2 ;;
    *) echo "marlo2-load: unknown option $1" >&2; exit 2 ;;
  esac
done
if [ $# -ne 1 ]; then
  echo "usage: $0 [--seed] [--years \"Y1 Y2\"] [--replace] DATABASE" >&2
  exit 2
fi
db="$1"
export ISC_USER="${ISC_USER:-SYSDBA}"
if [ -z "${ISC_PASSWORD:-}" ]; then
  echo "marlo2-load: ISC_PASSWORD is not set" >&2
  exit 2
fi

# isql-fb reads its statements from a file (-i): text piped into its standard input passes its line
# editor, which mangles bytes above 127 (a CP949 name arrived cut short or empty).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
isql() { isql-fb -q -b -ch NONE "$@"; }
# Runs the statements on standard input from a file.
isql_file() {
  cat >"$work/statements.sql"
  isql -i "$work/statements.sql" "$@"
}

quoted=${db//\'/\'\'}
if [ "$replace" = 1 ]; then
  # Dropping needs a connection; a database that does not exist yet is fine.
  echo "DROP DATABASE;" | isql_file "$db" >/dev/null 2>&1 || true
fi
echo "CREATE DATABASE '$quoted' PAGE_SIZE 8192 DEFAULT CHARACTER SET NONE;" | isql_file

# One transaction for all of the schema: a commit per table would cost a forced write each.
{
  echo "SET AUTODDL OFF;"
  cat "$here/marlo2_schema.sql"
  for y in $years; do
    sed "s/@YEAR@/$y/g" "$here/marlo2_journal_year.sql"
  done
  echo "COMMIT;"
} | isql_file "$db"

if [ "$seed" = 1 ]; then
  set -- $years
  cur=$1
  prev=${2:-$((cur - 1))}
  { sed -e "s/@PREV_YEAR@/$prev/g" -e "s/@YEAR@/$cur/g" "$here/marlo2_seed.sql"; echo "COMMIT;"; } |
    iconv -f UTF-8 -t CP949 | isql_file "$db"
fi
echo "marlo2-load: $db ready (journal years: $years$([ "$seed" = 1 ] && echo ', seeded'))"
