#!/usr/bin/env bash
# scripts/package.sh as an administrator runs it, in a new build folder with the generator given
# (default: Unix Makefiles, CMake's default and the one the README's build uses): it must build the
# programs, make the package and pass its checks (scripts/check-package.sh, lintian included). Then
# the package's service runs a link run under a real systemd (scripts/try-service-under-systemd.sh,
# with the stand-ins of BUILD_DIR) where the machine allows it: as root, with namespaces and overlayfs.
#   scripts/tests/test_package.sh ["Unix Makefiles"|Ninja] [BUILD_DIR]
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
generator=${1:-Unix Makefiles}
stand_ins=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
CMAKE_GENERATOR=$generator "$src/scripts/package.sh" "$work/build" >"$work/package.out" 2>&1 || status=$?
fail() {
  echo "FAIL: $*" >&2
  tail -n 60 "$work/package.out" >&2
  exit 1
}
[ "$status" = 0 ] || fail "scripts/package.sh with $generator ended with status $status"
grep -q "^CMAKE_GENERATOR:INTERNAL=$generator\$" "$work/build/CMakeCache.txt" || fail "the build did not use $generator"
debs=("$work"/build/corvane-link_*.deb)
[ -f "${debs[0]}" ] || fail "no package in $work/build"
grep -q 'check-package: .* is in order' "$work/package.out" || fail "the package check did not pass"
# Everything the package installs was built, the configuration program included.
dpkg-deb -c "${debs[0]}" | grep '/usr/lib/corvane-link/CorvaneConfig$' >/dev/null || fail "the package lacks CorvaneConfig"
echo "test_package: scripts/package.sh made and checked $(basename "${debs[0]}") with $generator"

if [ -n "$stand_ins" ]; then
  status=0
  "$src/scripts/try-service-under-systemd.sh" "${debs[0]}" "$stand_ins" >"$work/systemd.out" 2>&1 || status=$?
  if [ "$status" = 77 ]; then
    echo "test_package: the service under systemd not tried: $(tail -n 1 "$work/systemd.out")"
  elif [ "$status" != 0 ]; then
    cat "$work/systemd.out" >&2
    echo "FAIL: the packaged service under systemd (status $status)" >&2
    exit 1
  else
    tail -n 1 "$work/systemd.out"
  fi
fi
