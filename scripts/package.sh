#!/usr/bin/env bash
# Makes the Debian package corvane-link_<version>_<arch>.deb from a Release build in build-release/
# (or the folder given) and checks it. Install it with: apt install ./build-release/corvane-link_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
jobs=$(nproc 2>/dev/null || echo 2)

scripts/install-deps.sh
# Warnings are checked by the normal build; GCC 12 gives false -Wrestrict warnings in std::string
# at Release optimisation.
# The package needs only its programs: cpack's install step must not build the tests first.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCORVANE_WERROR=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
targets=(CorvaneLinkData_Real cvLink corvane-ini)
if cmake --build "$build" --target help | grep -q '^CorvaneConfig:'; then targets+=(CorvaneConfig); fi
cmake --build "$build" -j"$jobs" --target "${targets[@]}"
rm -f "$build"/corvane-link_*.deb
(cd "$build" && cpack -G DEB)
scripts/check-package.sh "$build"/corvane-link_*.deb
ls -l "$build"/corvane-link_*.deb
