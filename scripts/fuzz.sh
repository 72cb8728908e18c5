#!/usr/bin/env bash
# Builds the libFuzzer programs of fuzz/ with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# (in build-fuzz/) and runs them one after the other, niced, one process each.
#
#   scripts/fuzz.sh [--runs N] [--max-time S] [TARGET...]
#
# Default: every target for 10 000 000 executions. The kept inputs of fuzz/corpus/TARGET/ seed each
# run; the inputs a run adds stay in build-fuzz/corpus/TARGET/. A finding is written into
# fuzz/corpus/TARGET/ (crash-..., leak-..., timeout-...), where the normal build replays it from
# then on (fuzz_replay_TARGET). Needs the Debian packages clang and libclang-rt-14-dev (libFuzzer).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

runs=10000000
max_time=0
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --max-time) max_time=$2; shift 2 ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    *) targets+=("$1"); shift ;;
  esac
done
if [ ${#targets[@]} -eq 0 ]; then
  targets=($(ls fuzz/fuzz_*.cpp | sed 's|fuzz/fuzz_||; s|\.cpp$||'))
fi

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is missing (apt-get install clang libclang-rt-14-dev)" >&2
  exit 2
fi
if [ -f /etc/profile.d/ccache_corvane.sh ]; then . /etc/profile.d/ccache_corvane.sh; fi

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g"
cmake -S . -B build-fuzz -G Ninja -DCORVANE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DBUILD_TESTING=OFF >/dev/null
cmake --build build-fuzz -j2 --target $(printf 'fuzz_%s ' "${targets[@]}")

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}
status=0
for t in "${targets[@]}"; do
  work=build-fuzz/corpus/$t
  mkdir -p "$work" "fuzz/corpus/$t"
  log=build-fuzz/fuzz_$t.log
  echo "== fuzz_$t: $runs runs"
  start=$(date +%s)
  set +e
  nice -n 5 build-fuzz/bin/fuzz_$t -runs="$runs" -max_total_time="$max_time" -max_len=1024 \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$root/fuzz/corpus/$t/" "$work" "fuzz/corpus/$t" >"$log" 2>&1
  rc=$?
  set -e
  secs=$(( $(date +%s) - start ))
  done_runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n1)
  echo "fuzz_$t: exit $rc, ${done_runs:-?} executions, ${speed:-?} exec/s, ${secs} s (log $log)"
  [ $rc -eq 0 ] || status=1
done
exit $status
