#!/usr/bin/env bash
# Runs the packaged service under a real systemd, as root, without touching this machine's own
# system: the package is installed into a copy-on-write view of the root file system (overlayfs over
# /, its changes in memory), and a systemd of its own boots there as the first process of a new PID
# namespace, with the service's hardening as the unit file gives it. It then checks that the service
# made a successful link run as its user (the ERP an embedded Orvanta database, the service the
# stand-in corvane-sim on this machine), that systemd-analyze rates the unit's exposure at most 2.5,
# and that a stop ends the service cleanly.
#   scripts/try-service-under-systemd.sh corvane-link_<version>_<arch>.deb [BUILD_DIR, default build]
# BUILD_DIR holds the stand-ins (bin/corvane-sim, bin/orvanta-testkit). Exit status 77: this machine
# cannot do it (not root, no systemd, no overlayfs or namespaces); the reason is printed.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
deb=$(readlink -f "$1")
build=$(readlink -f "${2:-$src/build}")
max_exposure=2.5

cannot() {
  echo "try-service-under-systemd: cannot run here: $*" >&2
  exit 77
}
[ "$(id -u)" = 0 ] || cannot "needs root"
[ -x /lib/systemd/systemd ] || cannot "no /lib/systemd/systemd"
grep -qw overlay /proc/filesystems || modprobe overlay 2>/dev/null || cannot "no overlayfs"
unshare --mount --pid --fork true 2>/dev/null || cannot "no mount and PID namespaces"
for tool in corvane-sim orvanta-testkit; do
  [ -x "$build/bin/$tool" ] || { echo "try-service-under-systemd: no $build/bin/$tool" >&2; exit 1; }
done

work=$(mktemp -d)
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/outcome"

# The stand-in service with the demo company, on this machine's loopback (the namespace shares the
# network: the service is a network client).
"$build/bin/corvane-sim" --seed "$src/testkit/orvanta/orvanta_demo_resolutions.json" >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do grep -q '^CORVANE_URL=' "$work/sim.out" && break; sleep 0.1; done
url=$(sed -n 's/^CORVANE_URL=//p' "$work/sim.out")
[ -n "$url" ] || { cat "$work/sim.out" >&2; exit 1; }

cp "$deb" "$work/corvane-link.deb"
cat >"$work/boot.sh" <<'BOOT'
#!/usr/bin/env bash
# In a private mount namespace: the overlay root, the package and the installation, then systemd.
set -euo pipefail
work=$1 build=$2 url=$3
base=$work/overlay
mkdir -p "$base"
mount -t tmpfs tmpfs "$base"
mkdir -p "$base/upper" "$base/work" "$base/root"
mount -t overlay overlay -o "lowerdir=/,upperdir=$base/upper,workdir=$base/work" "$base/root"
r=$base/root
in_root() { chroot "$r" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
as_service() {
  in_root runuser -u corvane-link -- env CORVANE_HOME=/var/lib/corvane-link QT_QPA_PLATFORM=offscreen "$@"
}

# What this machine has of an earlier installation does not count.
rm -rf "$r/var/lib/corvane-link" "$r/usr/lib/corvane-link"
in_root sh -c 'getent passwd corvane-link >/dev/null && deluser --quiet corvane-link >/dev/null 2>&1 || true'
cp "$work/corvane-link.deb" "$r/tmp/corvane-link.deb"
in_root env DEBIAN_FRONTEND=noninteractive dpkg -i /tmp/corvane-link.deb >"$work/outcome/dpkg.txt" 2>&1

# The installation: the demo company's ERP on the embedded engine, the stand-in service.
home=/var/lib/corvane-link
"$build/bin/orvanta-testkit" create "$r$home/orvanta.db" demo >/dev/null
chown corvane-link:corvane-link "$r$home/orvanta.db" 2>/dev/null ||
  in_root chown corvane-link:corvane-link "$home/orvanta.db"
as_service sh -c "printf '[CorvaneURL]\r\nDEV_URL=%s\r\nREAL_URL=%s\r\n' '$url' '$url' > $home/ini/CorvaneURL.ini"
printf 'hanbit-demo\n' | as_service /usr/lib/corvane-link/CorvaneConfig auth 1248512345 hanbit-admin
printf 'demo\n' | as_service /usr/lib/corvane-link/CorvaneConfig db add mssql "한빛정밀 ERP" sqlite "" orvanta.db sa
as_service /usr/lib/corvane-link/CorvaneConfig save >/dev/null

# The probe: once the service has finished its first run, note what systemd and the runner say,
# stop the service, note how it ended, and power the namespace's systemd off.
mkdir -p "$r/outcome"
mount --bind "$work/outcome" "$r/outcome"
cat >"$r/etc/systemd/system/corvane-probe.target" <<'UNIT'
[Unit]
Description=The Corvane link service and its probe
Wants=corvane-link.service corvane-probe.service
UNIT
cat >"$r/etc/systemd/system/corvane-probe.service" <<'UNIT'
[Unit]
Description=Waits for the first link run of corvane-link.service and notes the outcome
After=corvane-link.service

[Service]
Type=oneshot
ExecStart=/bin/sh /outcome/probe.sh
ExecStartPost=/bin/systemctl --no-block poweroff
UNIT
cat >"$work/outcome/probe.sh" <<'PROBE'
#!/bin/sh
out=/outcome
for _ in $(seq 300); do
  grep -q '"finished"' /var/lib/corvane-link/corvane_link.json 2>/dev/null && break
  sleep 0.5
done
systemctl show corvane-link -p ActiveState -p SubState -p MainPID -p NRestarts >$out/running.txt
runuser -u corvane-link -- env CORVANE_HOME=/var/lib/corvane-link \
  /usr/lib/corvane-link/CorvaneLinkData_Real --status >$out/status.txt 2>&1
echo "exit $?" >>$out/status.txt
systemd-analyze security corvane-link.service --no-pager >$out/security.txt 2>&1
cp /var/lib/corvane-link/corvane_link.json $out/ 2>/dev/null
iconv -f CP949 -t UTF-8 /var/lib/corvane-link/CorvaneLinkData.log >$out/runlog.txt 2>&1
systemctl stop corvane-link
systemctl show corvane-link -p ActiveState -p Result -p ExecMainStatus -p ExecMainCode >$out/stopped.txt
journalctl -u corvane-link --no-pager -o cat >$out/journal.txt 2>&1
echo done >$out/done
PROBE
exec unshare --pid --fork chroot "$r" /usr/bin/env -i container=corvane-probe \
  /lib/systemd/systemd --system --unit=corvane-probe.target --log-target=console
BOOT
chmod +x "$work/boot.sh"
status=0
timeout 300 unshare --mount --propagation private "$work/boot.sh" "$work" "$build" "$url" >"$work/boot.log" 2>&1 ||
  status=$?

failures=0
fail() {
  echo "try-service-under-systemd: $*" >&2
  failures=$((failures + 1))
}
if [ ! -f "$work/outcome/done" ]; then
  tail -n 40 "$work/boot.log" >&2
  [ -f "$work/outcome/dpkg.txt" ] && tail -n 20 "$work/outcome/dpkg.txt" >&2
  echo "try-service-under-systemd: the probe did not finish (status $status)" >&2
  exit 1
fi
show() { echo "== $1"; cat "$work/outcome/$1"; }
show running.txt
show status.txt
show stopped.txt
echo "== run log"
cat "$work/outcome/runlog.txt"
echo "== journal of corvane-link.service"
cat "$work/outcome/journal.txt"
exposure=$(sed -n 's/.*Overall exposure level for corvane-link.service: \([0-9.]*\).*/\1/p' "$work/outcome/security.txt")
echo "== systemd-analyze security: ${exposure:-?}"

grep -qx 'NRestarts=0' "$work/outcome/running.txt" || fail "the service was restarted"
grep -qx 'exit 0' "$work/outcome/status.txt" || fail "--status does not report a successful run"
jq -e '.ok == true and .module_loaded == true' "$work/outcome/corvane_link.json" >/dev/null ||
  fail "corvane_link.json: the run did not succeed"
grep -q '부서 연동 성공' "$work/outcome/runlog.txt" || fail "the run log has no successful department step"
if grep -q ' 실패' "$work/outcome/runlog.txt"; then fail "the run log has failed steps"; fi
grep -qx 'Result=success' "$work/outcome/stopped.txt" || fail "the stop did not end the service cleanly"
[ -n "$exposure" ] || fail "no exposure level: $(cat "$work/outcome/security.txt")"
[ -n "$exposure" ] && awk -v e="$exposure" -v m="$max_exposure" 'BEGIN { exit !(e <= m) }' ||
  fail "exposure level $exposure above $max_exposure"
received=$(curl -fsS "${url%/corvane/api}/_sim/received?key=dept_rel_c001" 2>/dev/null || true)
echo "$received" | grep -q 'REQ_DATA' || fail "the stand-in service received no departments: $received"
[ "$failures" = 0 ] || exit 1
echo "try-service-under-systemd: the packaged service made a successful link run under systemd" \
  "(exposure $exposure), and stopped cleanly"
