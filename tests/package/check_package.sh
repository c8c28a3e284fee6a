#!/usr/bin/env bash
# Usage: check_package.sh SOURCE_DIR BUILD_DIR WORK_DIR
# Makes the Debian package with scripts/package from BUILD_DIR into WORK_DIR/out, then checks its
# name, control fields, contents, maintainer script and metadata, runs lintian on it and starts
# the programs unpacked from it. Environment: QTX_VERSION (the project version), QTX_HAS_CLI
# (non-empty when qtx4720-cli is built). Prints every problem found; exits non-zero if there was one.
set -u

source_dir=$1
build_dir=$2
work_dir=$3
version=${QTX_VERSION:?}
arch=$(dpkg --print-architecture)

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

rm -rf "$work_dir/out" "$work_dir/root" "$work_dir/control"
mkdir -p "$work_dir"
if ! deb=$("$source_dir/scripts/package" "$build_dir" "$work_dir/out" 2> "$work_dir/package.log" | tail -n 1) ||
   [ ! -f "$deb" ]; then
    tail -n 30 "$work_dir/package.log"
    echo "FAIL: scripts/package made no package"
    exit 1
fi
echo "== $deb"

[ "$(basename "$deb")" = "qtx4720_${version}_${arch}.deb" ] ||
    fail "the package is called $(basename "$deb"), expected qtx4720_${version}_${arch}.deb"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = qtx4720 ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), expected $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
# dpkg-shlibdeps found the libraries the programs and the board library link.
for needed in libhidapi-hidraw0 libwxgtk3.2 libc6; do
    grep -q "$needed" <<< "$(field Depends)" || fail "Depends lacks $needed: $(field Depends)"
done

# Every file is root's and lies below /usr.
listing=$(dpkg-deb --contents "$deb")
files=$(awk '{print $NF}' <<< "$listing" | sed 's|^\./||')
awk '$2 != "root/root" {print}' <<< "$listing" | while read -r line; do echo "FAIL: not owned by root: $line"; done |
    grep . && failures=$((failures + 1))
grep -v '^usr/' <<< "$files" | grep -v '^$' | while read -r path; do echo "FAIL: outside /usr: $path"; done |
    grep . && failures=$((failures + 1))

expected=(
    'usr/bin/qtx4720'
    'usr/lib/(.*/)?qtx4720/libAtUsbHid\.so'
    'usr/lib/udev/rules\.d/70-qtx4720\.rules'
    'usr/share/applications/qtx4720\.desktop'
    'usr/share/metainfo/com\.example\.loremark\.qtx4720\.metainfo\.xml'
    'usr/share/icons/hicolor/scalable/apps/qtx4720\.svg'
    'usr/share/man/man1/qtx4720\.1\.gz'
    'usr/share/doc/qtx4720/copyright'
    'usr/share/doc/qtx4720/changelog\.gz'
)
for size in 16 32 48 64 128 256; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/qtx4720\\.png")
done
if [ -n "${QTX_HAS_CLI:-}" ]; then
    expected+=('usr/bin/qtx4720-cli' 'usr/share/man/man1/qtx4720-cli\.1\.gz')
fi
for pattern in "${expected[@]}"; do
    grep -Eqx "$pattern" <<< "$files" || fail "the package holds no file matching $pattern"
done

root=$work_dir/root
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$work_dir/control"

for size in 16 32 48 64 128 256; do
    file -b "$root/usr/share/icons/hicolor/${size}x${size}/apps/qtx4720.png" | grep -q "PNG image data, $size x $size" ||
        fail "the ${size} px icon is not a $size x $size PNG"
done

# One version: the man pages, the changelog and the metadata's newest release name the package's.
for page in "$root"/usr/share/man/man1/*.1.gz; do
    zcat "$page" | head -n 1 | grep -q "\"qtx4720 $version\"" || fail "$(basename "$page") does not carry version $version"
done
zcat "$root/usr/share/doc/qtx4720/changelog.gz" | head -n 1 | grep -q "^qtx4720 ($version)" ||
    fail "the changelog's newest entry is not $version"
metainfo=$root/usr/share/metainfo/com.example.loremark.qtx4720.metainfo.xml
grep -o '<release version="[^"]*"' "$metainfo" | head -n 1 | grep -q "\"$version\"" ||
    fail "the AppStream metadata's newest release is not $version"
grep -q '<modalias>usb:v03EBp2013d\*</modalias>' "$metainfo" ||
    fail "the AppStream metadata does not provide the board's modalias usb:v03EBp2013d*"
appstreamcli validate --no-net "$metainfo" > "$work_dir/appstream.log" 2>&1 ||
    fail "appstreamcli validate --no-net: $(cat "$work_dir/appstream.log")"
if command -v desktop-file-validate > /dev/null; then
    desktop-file-validate "$root/usr/share/applications/qtx4720.desktop" ||
        fail "desktop-file-validate rejects the desktop entry"
fi

# The unpacked programs start from where they lie and find their libraries.
for program in qtx4720 ${QTX_HAS_CLI:+qtx4720-cli}; do
    binary=$root/usr/bin/$program
    if ldd "$binary" | grep -q 'not found'; then
        fail "$program has unresolved libraries: $(ldd "$binary" | grep 'not found')"
    fi
    said=$("$binary" --version 2>&1) || fail "$program --version failed: $said"
    [ "$said" = "$program $version" ] || fail "$program --version says '$said', expected '$program $version'"
done

# The maintainer script reloads udev's rules when udev runs and does nothing otherwise; a
# stand-in udevadm records what it was asked.
postinst=$work_dir/control/postinst
if [ ! -x "$postinst" ]; then
    fail "the package has no executable postinst"
else
    fake=$work_dir/fakebin
    mkdir -p "$fake"
    printf '#!/bin/sh\necho "$*" >> "%s/udevadm.calls"\n' "$work_dir" > "$fake/udevadm"
    chmod +x "$fake/udevadm"
    rm -f "$work_dir/udevadm.calls"
    PATH=$fake:$PATH "$postinst" configure || fail "postinst configure failed"
    calls=$(cat "$work_dir/udevadm.calls" 2> /dev/null)
    if [ -S /run/udev/control ]; then
        grep -q 'control --reload-rules' <<< "$calls" || fail "udev runs, but postinst did not reload its rules"
    else
        [ -z "$calls" ] || fail "udev does not run, but postinst called udevadm: $calls"
    fi
fi

# lintian: errors fail; warnings are printed.
lintian --fail-on error --tag-display-limit 0 "$deb" > "$work_dir/lintian.log" 2>&1 ||
    fail "lintian reports errors: $(grep '^E:' "$work_dir/lintian.log")"
grep -E '^[EW]:' "$work_dir/lintian.log"

if [ "$failures" -ne 0 ]; then
    echo "$failures problem(s) in $deb"
    exit 1
fi
echo "package $deb is complete"
