#!/usr/bin/env bash
# By hand, as root (not in CI: it downloads a Debian 12 base system): installs the package with apt into
# a fresh root made by debootstrap and checks that the programs find every library, that postinst made
# the user and the data folder, that the service's runner runs as that user, and that purge cleans up.
#   scripts/try-package-in-chroot.sh corvane-link_<version>_<arch>.deb [ROOT, default /tmp/corvane-chroot]
set -euo pipefail
deb=$(readlink -f "$1")
root=${2:-/tmp/corvane-chroot}

command -v debootstrap >/dev/null || apt-get install -y -q debootstrap
# The same mirror this machine's apt uses.
mirror=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null ||
         awk '/^deb / {print $2; exit}' /etc/apt/sources.list)
if [ ! -x "$root/usr/bin/apt-get" ]; then
  debootstrap --variant=minbase bookworm "$root" "$mirror"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
trap 'umount "$root/proc" || true' EXIT
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }

cp "$deb" "$root/tmp/"
in_root apt-get update -q
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "/tmp/$(basename "$deb")"

echo "== installed"
in_root id corvane-link
in_root stat -c '%A %U:%G %n' /var/lib/corvane-link /var/lib/corvane-link/ini /var/lib/corvane-link/logs \
  /var/lib/corvane-link/ini/ProjectKind.ini
for f in "$root"/usr/lib/corvane-link/*; do
  if in_root ldd "/usr/lib/corvane-link/$(basename "$f")" | grep 'not found'; then
    echo "missing libraries for $(basename "$f")" >&2
    exit 1
  fi
done
echo "every program finds its libraries"

echo "== the service's command as the service user"
in_root runuser -u corvane-link -- env CORVANE_HOME=/var/lib/corvane-link \
  /usr/lib/corvane-link/CorvaneLinkData_Real --headless --once || true
grep -q '"module_loaded": true' "$root/var/lib/corvane-link/corvane_link.json"
in_root env CORVANE_HOME=/var/lib/corvane-link /usr/lib/corvane-link/CorvaneLinkData_Real --status || true
in_root /usr/lib/corvane-link/corvane-ini show /var/lib/corvane-link/ini/ProjectKind.ini

echo "== purge"
in_root apt-get purge -y -q corvane-link
[ ! -e "$root/var/lib/corvane-link" ] && [ ! -e "$root/usr/lib/corvane-link" ]
echo "try-package-in-chroot: all in order"
