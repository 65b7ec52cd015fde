#!/usr/bin/env bash
# Tries the package as a user would get it: a fresh Debian 12 root made with
# debootstrap from the mirror this machine's apt uses, the .deb installed there
# with apt (which fetches its dependencies), the installed program started on
# a headless X server until its main window is shown, then the package removed
# again while the user's ~/nalu stays. Needs root and debootstrap:
#   sudo packaging/try-in-fresh-root.sh build/package/nalu_<version>_amd64.deb [root folder]
# The root folder (a fresh one under /var/tmp by default) is deleted at the end
# unless NALU_KEEP_ROOT=1.
set -euo pipefail

deb="$(readlink -f "${1:?usage: $0 nalu_<version>_amd64.deb [root folder]}")"
[ -f "$deb" ] || { echo "no such package: $deb" >&2; exit 2; }
root="${2:-$(mktemp -d /var/tmp/nalu-root.XXXXXX)}"
[ "$(id -u)" -eq 0 ] || { echo "run as root (debootstrap and chroot need it)" >&2; exit 2; }
command -v debootstrap >/dev/null || { echo "install debootstrap first: apt-get install debootstrap" >&2; exit 2; }

# The first Debian archive apt is configured with (one-line or deb822 format),
# leaving out the security archive, which is not a full mirror.
mirror_from_apt() {
  local files=()
  [ -f /etc/apt/sources.list ] && files+=(/etc/apt/sources.list)
  for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && files+=("$f")
  done
  for f in "${files[@]}"; do
    case "$f" in
      *.sources) awk '/^URIs:/ {for (i = 2; i <= NF; i++) print $i}' "$f" ;;
      *) awk '$1 == "deb" {for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) {print $i; break}}' "$f" ;;
    esac
  done | grep -v -- '-security' | grep -m1 'debian' || true
}
mirror="$(mirror_from_apt)"
[ -n "$mirror" ] || { echo "no Debian mirror found in apt's sources" >&2; exit 2; }

mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
  if [ "${NALU_KEEP_ROOT:-0}" != 1 ]; then rm -rf --one-file-system "$root"; fi
}
trap cleanup EXIT
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
                   DEBIAN_FRONTEND=noninteractive "$@"; }

echo "== debootstrap bookworm from $mirror into $root"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 || {
  tail -20 "$root.debootstrap.log"; exit 1; }
rm -f "$root.debootstrap.log"
mount -t proc proc "$root/proc" && mounted+=("$root/proc")
mount --bind /dev "$root/dev" && mounted+=("$root/dev")
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

echo "== apt-get install ./$(basename "$deb")"
cp "$deb" "$root/tmp/"
in_root apt-get update -qq
in_root apt-get install -y -qq --no-install-recommends "/tmp/$(basename "$deb")" >/dev/null
in_root dpkg-query -W -f='${Package} ${Version} ${Status}\n' nalu
in_root ls -l /usr/bin/nalu /usr/share/nalu/help/index.html /usr/share/applications/nalu.desktop

echo "== start the installed program headless"
# Only to look at the window from outside: an X server without a screen and a
# tool that lists its windows. Qt's offscreen platform cannot be watched.
in_root apt-get install -y -qq --no-install-recommends xvfb xauth xdotool >/dev/null
in_root sh -c 'xvfb-run -a -s "-screen 0 1600x1000x24" sh -c "
    nalu >/tmp/nalu.out 2>&1 & pid=\$!
    for i in \$(seq 1 120); do
      if id=\$(xdotool search --onlyvisible --name Nalu 2>/dev/null | head -n1) && [ -n \"\$id\" ]; then
        echo \"main window shown after \$((i / 2)) s: \$(xdotool getwindowname \$id), \$(xdotool getwindowgeometry \$id | tail -n +2 | tr -s \" \" | paste -sd\" \")\"
        kill \$pid; wait \$pid 2>/dev/null; exit 0
      fi
      kill -0 \$pid 2>/dev/null || { echo program ended early; cat /tmp/nalu.out; exit 1; }
      sleep 0.5
    done
    echo no main window within 60 s; cat /tmp/nalu.out; kill \$pid; exit 1"'
in_root ls -A /root/nalu

echo "== apt-get purge nalu"
in_root apt-get purge -y -qq nalu >/dev/null
if in_root test -e /usr/bin/nalu; then echo "/usr/bin/nalu is still there"; exit 1; fi
in_root dpkg-query -W nalu 2>/dev/null && { echo "nalu still known to dpkg"; exit 1; }
in_root test -f /root/nalu/nalu_zaro.db || { echo "~/nalu lost its database"; exit 1; }
echo "removed; ~/nalu kept: $(in_root ls -A /root/nalu | tr '\n' ' ')"
echo "== all good"
