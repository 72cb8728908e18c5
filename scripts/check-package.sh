#!/usr/bin/env bash
# Checks the Debian package: its name, file list, dependencies, maintainer scripts and systemd unit,
# and that the packaged runner starts and loads the link library beside it.
#   scripts/check-package.sh FILE.deb
#   scripts/check-package.sh --build-dir DIR   (makes the package of that build folder first, in a
#                                               temporary folder; ctest runs it this way)
set -euo pipefail

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ "${1:-}" = "--build-dir" ]; then
  build=$(cd "$2" && pwd)
  (cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
  deb=$(ls "$work"/out/corvane-link_*.deb)
  with_config=$([ -x "$build/bin/CorvaneConfig" ] && echo 1 || echo 0)
else
  deb=$1
  with_config=$(dpkg-deb -c "$deb" | grep '/CorvaneConfig$' >/dev/null && echo 1 || echo 0)
fi

failures=0
fail() { echo "check-package: $*" >&2; failures=$((failures + 1)); }
field() { dpkg-deb -f "$deb" "$1"; }

# Name: corvane-link_<version>_<arch>.deb
expected="$(field Package)_$(field Version)_$(field Architecture).deb"
[ "$(field Package)" = corvane-link ] || fail "package name $(field Package)"
[ "$(basename "$deb")" = "$expected" ] || fail "file name $(basename "$deb"), expected $expected"

# Files: the programs in one folder, nothing of the tests or the stand-ins.
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' | grep -v '/$' | sort >"$work/files"
required=(/usr/lib/corvane-link/CorvaneLinkData_Real /usr/lib/corvane-link/CorvaneLinkData_Window
          /usr/lib/corvane-link/CorvaneLinkData_Check
          /usr/lib/corvane-link/cvLink.so
          /usr/lib/corvane-link/corvane-ini /usr/lib/systemd/system/corvane-link.service
          /etc/default/corvane-link /usr/share/corvane-link/ProjectKind.ini)
[ "$with_config" = 1 ] && required+=(/usr/lib/corvane-link/CorvaneConfig)
for f in "${required[@]}"; do grep -qx "$f" "$work/files" || fail "missing $f"; done
allowed='^/usr/lib/corvane-link/(CorvaneLinkData_Real|CorvaneLinkData_Window|CorvaneLinkData_Check|CorvaneConfig|corvane-ini|cvLink\.so)$|^/usr/lib/systemd/system/corvane-link\.service$|^/etc/default/corvane-link$|^/usr/share/corvane-link/ProjectKind\.ini$|^/usr/share/doc/corvane-link/'
if grep -Ev "$allowed" "$work/files" >"$work/extra"; then fail "unexpected files: $(tr '\n' ' ' <"$work/extra")"; fi

# Dependencies: worked out from the shared libraries, plus what is loaded at run time.
depends=$(field Depends)
echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' >"$work/depends"
for d in adduser tdsodbc unixodbc libc6 libstdc++6 libqt6core6 libqt6widgets6 libcurl4 libsoci-core4.0 \
         libsoci-odbc4.0 libsoci-firebird4.0 libsoci-sqlite3-4.0; do
  grep -qxF "$d" "$work/depends" || fail "Depends lacks $d: $depends"
done

# Maintainer scripts.
dpkg-deb -e "$deb" "$work/control"
for s in postinst prerm postrm; do
  [ -x "$work/control/$s" ] || { fail "no executable $s"; continue; }
  sh -n "$work/control/$s" || fail "$s: syntax"
done
grep -q 'adduser --system' "$work/control/postinst" || fail "postinst creates no system user"
grep -q 'service_folder "$HOME_DIR/ini" 0700' "$work/control/postinst" || fail "postinst: ini/ is not 0700"
grep -q 'service_folder "$HOME_DIR/logs"' "$work/control/postinst" || fail "postinst makes no logs/"
grep -qx /etc/default/corvane-link "$work/control/conffiles" || fail "/etc/default/corvane-link is no conffile"

# The unit.
dpkg-deb -x "$deb" "$work/root"
unit="$work/root/usr/lib/systemd/system/corvane-link.service"
for line in 'User=corvane-link' 'Environment=CORVANE_HOME=/var/lib/corvane-link' 'Restart=on-failure' \
            'NoNewPrivileges=yes' 'ProtectSystem=strict' 'ReadWritePaths=/var/lib/corvane-link' 'PrivateTmp=yes' \
            'EnvironmentFile=-/etc/default/corvane-link' 'CapabilityBoundingSet=' \
            'RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX' 'SystemCallFilter=@system-service' \
            'MemoryDenyWriteExecute=yes'; do
  grep -qx "$line" "$unit" || fail "unit lacks $line"
done
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
program=${exec_start%% *}
[ -x "$work/root$program" ] || fail "ExecStart $program is not in the package"
echo "$exec_start" | grep -q -- '--headless' || fail "ExecStart without --headless"
if command -v systemd-analyze >/dev/null; then
  # The unit as systemd reads it, with the program where the package was unpacked.
  sed "s|^ExecStart=$program|ExecStart=$work/root$program|" "$unit" >"$work/corvane-link.service"
  if ! systemd-analyze verify "$work/corvane-link.service" >"$work/verify.out" 2>&1 || [ -s "$work/verify.out" ]; then
    fail "systemd-analyze verify: $(cat "$work/verify.out")"
  fi
  # The exposure systemd rates for the unit (0 safest, 10 unprotected): at most 2.5.
  if systemd-analyze security --offline=true "$work/corvane-link.service" >"$work/security.out" 2>&1; then
    exposure=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' "$work/security.out")
    if [ -z "$exposure" ] || ! awk -v e="$exposure" 'BEGIN { exit !(e <= 2.5) }'; then
      fail "systemd-analyze security rates the unit ${exposure:-?} (at most 2.5): $(grep '✗' "$work/security.out" | tr -s ' ')"
    fi
  else
    fail "systemd-analyze security: $(cat "$work/security.out")"
  fi
fi

# Debian's own package checks: no error and no warning, pedantic tags included.
if command -v lintian >/dev/null; then
  lintian --pedantic --fail-on error,warning "$deb" >"$work/lintian.out" 2>&1 ||
    true
  if grep -Eq '^[EW]: ' "$work/lintian.out"; then
    fail "lintian: $(grep -E '^[EW]: ' "$work/lintian.out")"
  fi
else
  fail "lintian is not installed (scripts/install-deps.sh installs it)"
fi

# The service's runner loads no window library and no network client (those of --check are in
# CorvaneLinkData_Check).
linked=$(ldd "$work/root/usr/lib/corvane-link/CorvaneLinkData_Real")
if echo "$linked" | grep -Eq 'libQt6|libcurl'; then
  fail "CorvaneLinkData_Real links Qt or libcurl: $(echo "$linked" | grep -E 'libQt6|libcurl' | tr -s ' \t' ' ')"
fi

# The packaged runner starts and finds cvLink.so beside itself.
home="$work/home"
mkdir -p "$home/ini"
cp "$work/root/usr/share/corvane-link/ProjectKind.ini" "$home/ini/"
runner="$work/root/usr/lib/corvane-link/CorvaneLinkData_Real"
CORVANE_HOME="$home" "$runner" --help >/dev/null || fail "runner --help failed"
CORVANE_HOME="$home" timeout -k 5 60 "$runner" --headless --once >"$work/run.out" 2>&1 || true
grep -q '"module_loaded": true' "$home/corvane_link.json" 2>/dev/null ||
  fail "the packaged runner did not load its cvLink.so: $(cat "$work/run.out")"
# --check continues in its program beside the runner: it names the settings file it misses.
check_status=0
CORVANE_HOME="$home" "$runner" --check >"$work/check.out" 2>&1 || check_status=$?
[ "$check_status" = 1 ] && grep -q 'CorvaneInfo' "$work/check.out" ||
  fail "the packaged runner's --check (status $check_status): $(cat "$work/check.out")"
CORVANE_HOME="$home" "$work/root/usr/lib/corvane-link/corvane-ini" show "$home/ini/ProjectKind.ini" |
  grep -q 'PROJECT_NAME=CORVANE_LINK' || fail "corvane-ini cannot read the delivered ProjectKind.ini"

# Installed with dpkg into a throwaway copy of this system (an overlay over /, as root in a mount
# namespace of its own; skipped where that is not allowed): the user and the data folder are made,
# an upgrade changes nothing that exists and follows no symbolic link the service account placed in
# its data folder, and a purge removes the data folder.
install_test() {
  local ov=$work/overlay
  mkdir -p "$ov/upper" "$ov/work" "$ov/merged"
  cp "$deb" "$work/package.deb"
  cat >"$work/install-test.sh" <<'TEST'
set -u
deb=$1
problem() { echo "PROBLEM: $*"; }
mode() { stat -c '%a %U:%G' "$1" 2>/dev/null || echo missing; }
# A copy of a machine that has the package already starts without it.
dpkg --purge corvane-link >/dev/null 2>&1 || true
rm -rf /var/lib/corvane-link
dpkg -i "$deb" >/tmp/dpkg-1.out 2>&1 || { problem "dpkg -i: $(cat /tmp/dpkg-1.out)"; exit 0; }
getent passwd corvane-link >/dev/null || problem "no user corvane-link"
h=/var/lib/corvane-link
for row in "$h 755" "$h/ini 700" "$h/logs 750" "$h/ini/ProjectKind.ini 600"; do
  set -- $row
  [ "$(mode "$1")" = "$2 corvane-link:corvane-link" ] || problem "$1 is $(mode "$1"), expected $2 corvane-link:corvane-link"
done
# The administrator opened ini/ to a group; the service account put a link to a folder of root's
# where logs/ was; an upgrade (the same package again) must keep the one and refuse the other.
mkdir -m 0700 /opt/corvane-victim
chmod 0750 "$h/ini"
runuser -u corvane-link -- sh -c "rmdir $h/logs && ln -s /opt/corvane-victim $h/logs"
dpkg -i "$deb" >/tmp/dpkg-2.out 2>&1 || problem "upgrade: $(cat /tmp/dpkg-2.out)"
[ "$(mode /opt/corvane-victim)" = "700 root:root" ] ||
  problem "the upgrade followed the link logs/ -> /opt/corvane-victim, now $(mode /opt/corvane-victim)"
grep -q "$h/logs is a symbolic link" /tmp/dpkg-2.out || problem "the upgrade did not name the refused link: $(cat /tmp/dpkg-2.out)"
[ "$(mode "$h/ini")" = "750 corvane-link:corvane-link" ] || problem "the upgrade changed ini/ to $(mode "$h/ini")"
dpkg --purge corvane-link >/tmp/dpkg-3.out 2>&1 || problem "purge: $(cat /tmp/dpkg-3.out)"
[ ! -e "$h" ] || problem "purge left $h"
[ -d /opt/corvane-victim ] || problem "purge removed the folder the link pointed at"
TEST
  if [ "$(id -u)" != 0 ] || ! command -v unshare >/dev/null; then
    echo "check-package: install test skipped (needs root and unshare)"
    return
  fi
  if ! unshare -m --propagation private sh -c '
      set -e
      ov=$1
      mount -t overlay overlay -o "lowerdir=/,upperdir=$ov/upper,workdir=$ov/work" "$ov/merged"
      mount --rbind /dev "$ov/merged/dev"
      mount -t proc proc "$ov/merged/proc"
      mount -t tmpfs tmpfs "$ov/merged/run"
      mount -t tmpfs tmpfs "$ov/merged/tmp"
      cp "$2" "$3" "$ov/merged/tmp/"
      chroot "$ov/merged" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
        sh /tmp/install-test.sh /tmp/package.deb' sh "$ov" "$work/package.deb" "$work/install-test.sh" \
      >"$work/install.out" 2>&1; then
    if grep -q 'PROBLEM' "$work/install.out"; then
      fail "install test: $(cat "$work/install.out")"
    else
      echo "check-package: install test skipped (no overlay in a mount namespace here: $(tail -n1 "$work/install.out"))"
    fi
    return
  fi
  if grep -q 'PROBLEM' "$work/install.out"; then
    fail "install test: $(grep PROBLEM "$work/install.out")"
  fi
}
install_test

if [ "$failures" -gt 0 ]; then
  echo "check-package: $failures problem(s) in $(basename "$deb")" >&2
  exit 1
fi
echo "check-package: $(basename "$deb") is in order ($(wc -l <"$work/files") files; Depends: $depends)"
