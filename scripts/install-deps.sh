#!/usr/bin/env bash
# Installs every Debian package the project needs (build, tests, demo). Idempotent: when all
# packages are present it only checks and returns. Run as root (or with sudo available).
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config git clang-format
  # database access: SOCI (core, sqlite3, odbc, firebird), unixODBC + FreeTDS, Firebird client and server
  libsoci-dev libboost-dev libsqlite3-dev sqlite3 unixodbc-dev unixodbc tdsodbc freetds-bin
  libfbclient2 firebird-dev firebird3.0-server firebird3.0-utils
  # HTTP, JSON, trace
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libspdlog-dev libfmt-dev libcpp-httplib-dev
  # windows
  qt6-base-dev qt6-base-dev-tools libgl-dev fonts-nanum
  # tests and benchmarks; test oracles (OpenSSL SEED from the legacy provider in libssl3, librhash HAS-160)
  googletest libgtest-dev libgmock-dev libbenchmark-dev librhash-dev openssl libssl3
  # tools the scripts use
  procps psmisc iproute2 curl ca-certificates jq
  # the Debian package (CPack DEB: dependencies from the shared libraries)
  dpkg-dev file lintian
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
else
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# FreeTDS must be known to unixODBC under the name "FreeTDS"; Debian's tdsodbc registers it,
# but only when odbcinst was present at its install time.
if ! odbcinst -q -d 2>/dev/null | grep -q '^\[FreeTDS\]'; then
  driver=$(find /usr/lib -name libtdsodbc.so 2>/dev/null | head -n1)
  if [ -n "$driver" ]; then
    tmp=$(mktemp)
    printf '[FreeTDS]\nDescription=FreeTDS ODBC driver (MS SQL)\nDriver=%s\n' "$driver" >"$tmp"
    $SUDO odbcinst -i -d -f "$tmp" >/dev/null
    rm -f "$tmp"
    echo "install-deps: registered the FreeTDS ODBC driver ($driver)"
  fi
fi
