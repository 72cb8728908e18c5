#!/usr/bin/env bash
# Makes the Debian package corvane-link_<version>_<arch>.deb from a Release build in build-release/
# (or the folder given) and checks it (scripts/check-package.sh, with lintian). Install it with:
#   apt install ./build-release/corvane-link_*.deb
# Works with any CMake generator: a new folder gets CMake's default one (or $CMAKE_GENERATOR), a
# configured folder keeps its own.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
jobs=$(nproc 2>/dev/null || echo 2)

scripts/install-deps.sh
# Warnings are checked by the normal build; GCC 12 gives false -Wrestrict warnings in std::string
# at Release optimisation.
# The package needs only its programs: cpack's install step must not build the tests first.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCORVANE_WERROR=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
# corvane_package_programs stands for every target the package installs.
cmake --build "$build" -j"$jobs" --target corvane_package_programs
rm -f "$build"/corvane-link_*.deb
(cd "$build" && cpack -G DEB)
scripts/check-package.sh "$build"/corvane-link_*.deb
ls -l "$build"/corvane-link_*.deb
