#!/usr/bin/env bash
# Builds the Debian package from an already built tree into a scratch folder
# and checks it as Debian's own tools do:
#   check-package.sh <build dir> <version>
# Lintian's warnings are printed; only its errors fail the check.
set -uo pipefail
build_dir="$(cd "$1" && pwd)"
version="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! cpack --config "$build_dir/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack could not build the package"
  exit 1
fi
deb="$work/nalu_${version}_amd64.deb"
[ -f "$deb" ] || { ls "$work"; echo "FAIL: no $deb"; exit 1; }

# Contents: every file the program and the desktop need, nothing elsewhere.
contents="$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's#^\./#/#')"
for path in \
    /usr/bin/nalu \
    /usr/share/nalu/help/index.html \
    /usr/share/nalu/help/images/main.png \
    /usr/share/applications/nalu.desktop \
    /usr/share/icons/hicolor/48x48/apps/nalu.png \
    /usr/share/icons/hicolor/64x64/apps/nalu.png \
    /usr/share/icons/hicolor/128x128/apps/nalu.png \
    /usr/share/icons/hicolor/256x256/apps/nalu.png \
    /usr/share/metainfo/org.example.nalu.metainfo.xml \
    /usr/share/man/man1/nalu.1.gz \
    /usr/share/doc/nalu/copyright \
    /usr/share/doc/nalu/changelog.gz; do
  grep -qx "$path" <<<"$contents" || fail "the package lacks $path"
done
stray="$(grep -v '^/usr/\(bin\|share\)\(/\|$\)' <<<"$contents" | grep -vx '/\|/usr/')"
[ -z "$stray" ] || fail "files outside /usr/bin and /usr/share: $stray"
# Each icon is the size its folder says.
mkdir -p "$work/root"
dpkg-deb -x "$deb" "$work/root"
for size in 48 64 128 256; do
  icon="$work/root/usr/share/icons/hicolor/${size}x${size}/apps/nalu.png"
  [ -f "$icon" ] && { file "$icon" | grep -q "$size x $size" || fail "icon $icon is not $size × $size"; }
done
[ -x "$work/root/usr/bin/nalu" ] || fail "/usr/bin/nalu is not executable"
man -l "$work/root/usr/share/man/man1/nalu.1.gz" >/dev/null 2>&1 </dev/null || \
  zcat "$work/root/usr/share/man/man1/nalu.1.gz" | grep -q '^\.TH NALU 1' || fail "the man page does not read"

# The licence, by its SPDX name, where Debian and software centres look for it.
grep -qx 'License: GPL-3.0-or-later' "$work/root/usr/share/doc/nalu/copyright" || \
  fail "the copyright file does not name GPL-3.0-or-later"
grep -q '^License: unspecified' "$work/root/usr/share/doc/nalu/copyright" && fail "the copyright file leaves a licence unspecified"
metainfo="$work/root/usr/share/metainfo/org.example.nalu.metainfo.xml"
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" || fail "the metainfo lacks project_license"
grep -q '<metadata_license>CC0-1.0</metadata_license>' "$metainfo" || fail "the metainfo lacks metadata_license"

# Metadata: name, version, dependencies from the executable and the ones Qt
# loads at run time, and no maintainer scripts that could reach a home folder.
info="$(dpkg-deb -I "$deb")"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = nalu ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version is $(field Version)"
[ "$(field Architecture)" = amd64 ] || fail "Architecture is $(field Architecture)"
depends="$(field Depends)"
for dep in libqt6widgets6 libqt6sql6 libheif1 libc6 libqt6sql6-sqlite qt6-image-formats-plugins \
           qt6-translations-l10n fonts-dejavu-core fonts-noto-color-emoji; do
  grep -Eq "(^|, )$dep( |,|$)" <<<"$depends" || fail "Depends lacks $dep: $depends"
done
for script in preinst postinst prerm postrm config; do
  grep -Eq "^ +[0-9]+ bytes, +[0-9]+ lines +\*? *$script( |$)" <<<"$info" && fail "the package has a $script script"
done

# Debian's checkers.
lintian_out="$(lintian --tag-display-limit 0 "$deb" 2>&1)"
echo "$lintian_out"
grep -q '^E: ' <<<"$lintian_out" && fail "lintian reports errors"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/org.example.nalu.metainfo.xml" || \
  fail "appstreamcli validate"
desktop-file-validate "$work/root/usr/share/applications/nalu.desktop" || fail "desktop-file-validate"

echo "$deb: $(stat -c %s "$deb") bytes, $failures failure(s)"
[ "$failures" -eq 0 ]
