#!/usr/bin/env bash
# Runs every recipe of the README and the docs, so that none can drift from the programs: a fenced
# shell block right after a line "<!-- recipe: NAME -->". Each runs with bash -e from a copy of the
# repository's top folder (build/ is this build folder, scripts/ and testkit/ the sources) in a
# temporary folder; /opt/corvane, where a recipe installs, is moved into that folder too, and the
# Firebird test server it starts is one of its own, stopped afterwards.
#   scripts/tests/test_recipes.sh BUILD_DIR [NAME...]   (names: only those recipes)
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
shift
only=("$@")
work=$(mktemp -d)
cleanup() {
  for dir in "$work"/run-*; do
    [ -d "$dir" ] || continue
    if [ -f "$dir/pgid" ]; then kill -TERM -- "-$(cat "$dir/pgid")" 2>/dev/null || true; fi
    CORVANE_FB_ROOT=$dir/fb "$src/scripts/firebird-test-server.sh" stop >/dev/null 2>&1 || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# NAME<TAB>FILE<TAB>first line, then the block's lines into $work/NAME.sh.
extract() {
  awk -v out="$work" '
    /^<!-- recipe: [A-Za-z0-9_-]+ -->$/ { name = $3; want = 1; next }
    want && /^```(sh|bash)$/ { inside = 1; want = 0; file = out "/" name ".sh"; printf "" > file;
                                print name "\t" FILENAME "\t" FNR; next }
    inside && /^```$/ { inside = 0; close(file); next }
    inside { print > file; next }
    want && !/^$/ { want = 0 }
  ' "$src/README.md" "$src"/docs/*.md
}
mapfile -t recipes < <(extract)
[ ${#recipes[@]} -gt 0 ] || { echo "FAIL: no recipes found in README.md and docs/" >&2; exit 1; }

failures=0
for row in "${recipes[@]}"; do
  IFS=$'\t' read -r name file line <<<"$row"
  if [ ${#only[@]} -gt 0 ] && ! printf '%s\n' "${only[@]}" | grep -qx "$name"; then continue; fi
  dir=$work/run-$name
  mkdir -p "$dir/repo" "$dir/opt"
  ln -s "$build" "$dir/repo/build"
  ln -s "$src/scripts" "$dir/repo/scripts"
  ln -s "$src/testkit" "$dir/repo/testkit"
  sed "s|/opt/corvane|$dir/opt/corvane|g" "$work/$name.sh" >"$dir/recipe.sh"
  status=0
  (
    cd "$dir/repo"
    export CORVANE_FB_ROOT=$dir/fb
    unset CORVANE_HOME
    setsid bash -c 'echo $$ >"$1"; exec timeout -k 10 300 bash -euo pipefail "$2"' sh "$dir/pgid" "$dir/recipe.sh"
  ) >"$dir/out" 2>&1 </dev/null || status=$?
  if [ "$status" -ne 0 ]; then
    echo "FAIL: recipe $name ($(basename "$file") line $line) ended with status $status:" >&2
    sed 's/^/    /' "$dir/out" >&2
    failures=$((failures + 1))
  else
    echo "recipe $name ($(basename "$file") line $line): ran through"
  fi
done
[ "$failures" -eq 0 ]
