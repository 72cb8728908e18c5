#!/usr/bin/env bash
# The kill test by hand: the headless runner links thousands of staged rows and a stream of
# resolutions of the embedded Orvanta ERP and of a Firebird Marlo2 ERP while it is killed with
# SIGKILL at random moments and the stand-in service fails or delays requests; then it runs until
# nothing is left and checks that no row is lost or wrongly marked sent, that every resolution is
# booked exactly once, that the databases are sound and that no lock stays (linklib_KillRuns).
#
# Usage: scripts/kill-test.sh [--count N] [--seed S] [--rows N] [--line Orvanta|Marlo2] [--tds-sim] [--no-build]
#   --count N   kills per line (default 60; the CI test uses 12)
#   --seed S    seed of the random choices (default: from the clock; printed either way)
#   --rows N    staged rows per line (default 4000)
#   --line L    only this ERP line
#   --tds-sim   the Orvanta ERP behind tds-sim, reached through FreeTDS (the Marlo2 line is skipped)
#   --no-build  use the programs already built
# Environment: CORVANE_BUILD_DIR (default build). A private Firebird server is started for the run
# (scripts/firebird-test-server.sh) unless CORVANE_FB_ROOT names a running one.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${CORVANE_BUILD_DIR:-$root/build}
count=60
seed=
rows=4000
line=
build_it=1
tds=0
while [ $# -gt 0 ]; do
  case "$1" in
    --count) count=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --rows) rows=$2; shift 2 ;;
    --line) line=$2; shift 2 ;;
    --tds-sim) tds=1; shift ;;
    --no-build) build_it=0; shift ;;
    -h | --help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "kill-test: unknown argument $1 (try --help)" >&2; exit 2 ;;
  esac
done

if [ "$build_it" -eq 1 ]; then
  cmake -S . -B "$build" -G Ninja >/dev/null
  cmake --build "$build" -j2 --target linklib_KillRuns CorvaneLinkData_Real cvLink tds-sim
fi

started=0
if [ -z "${CORVANE_FB_ROOT:-}" ]; then
  export CORVANE_FB_ROOT="${TMPDIR:-/tmp}/corvane-fb-killtest-$$"
  "$root/scripts/firebird-test-server.sh" start >/dev/null
  started=1
fi
stop_server() {
  if [ "$started" -eq 1 ]; then
    "$root/scripts/firebird-test-server.sh" stop >/dev/null || true
  fi
}
trap stop_server EXIT

export CORVANE_KILL_COUNT=$count CORVANE_KILL_ROWS=$rows
[ -n "$seed" ] && export CORVANE_KILL_SEED=$seed
[ "$tds" -eq 1 ] && export CORVANE_TEST_ERP=tds-sim
filter='Lines/KillRuns.*'
[ -n "$line" ] && filter="Lines/KillRuns.*/$line"
cd "$build/bin"
./linklib_KillRuns --gtest_filter="$filter"
