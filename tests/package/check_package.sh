#!/usr/bin/env bash
# Usage: check_package.sh SOURCE_DIR BUILD_DIR WORK_DIR
# Makes the Debian packages with scripts/package from BUILD_DIR into WORK_DIR/out, then checks their
# names, control fields, the dependencies among them, their contents, maintainer scripts and
# metadata, runs lintian on them, starts the programs unpacked from them, and installs them with
# dpkg on a fresh root (an overlay of this system, when run as root) to use the Python package and
# the C example there. Environment: QTX_VERSION (the project version), QTX_HAS_CLI (non-empty when
# qtx4720-cli is built). Prints every problem found; exits non-zero if there was one.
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

rm -rf "$work_dir/out" "$work_dir/root" "$work_dir/control" "$work_dir/fresh"
mkdir -p "$work_dir"
if ! "$source_dir/scripts/package" "$build_dir" "$work_dir/out" > "$work_dir/debs.txt" 2> "$work_dir/package.log"; then
    tail -n 30 "$work_dir/package.log"
    echo "FAIL: scripts/package made no packages"
    exit 1
fi
cat "$work_dir/debs.txt"

# name -> the .deb scripts/package printed for it
declare -A deb
for name in qtx4720 libqtx4720-1 libqtx4720-dev python3-qtx4720; do
    deb[$name]=$(grep -E "/${name}_[^/]*\.deb\$" "$work_dir/debs.txt")
    [ -f "${deb[$name]}" ] || { echo "FAIL: scripts/package printed no package $name"; exit 1; }
done
[ "$(wc -l < "$work_dir/debs.txt")" -eq 4 ] || fail "scripts/package printed other than four packages: $(cat "$work_dir/debs.txt")"
[ "$(find "$work_dir/out" -name '*.deb' | wc -l)" -eq 4 ] || fail "out/ holds other than four packages: $(ls "$work_dir/out")"

field() { dpkg-deb --field "${deb[$1]}" "$2"; }
for name in "${!deb[@]}"; do
    expected_arch=$arch
    [ "$name" = python3-qtx4720 ] && expected_arch=all
    [ "$(basename "${deb[$name]}")" = "${name}_${version}_${expected_arch}.deb" ] ||
        fail "the package is called $(basename "${deb[$name]}"), expected ${name}_${version}_${expected_arch}.deb"
    [ "$(field "$name" Package)" = "$name" ] || fail "$name: Package: $(field "$name" Package)"
    [ "$(field "$name" Version)" = "$version" ] || fail "$name: Version: $(field "$name" Version), expected $version"
    [ "$(field "$name" Architecture)" = "$expected_arch" ] || fail "$name: Architecture: $(field "$name" Architecture)"
done
# Section and the dependencies among the packages; dpkg-shlibdeps found the libraries the binaries
# link, and the logger's libmosquitto, loaded only when it publishes, is declared.
# package | section | each a word of Depends, as a regular expression
relations=(
    "qtx4720|electronics|libqtx4720-1 \\(= $version\\)|libwxgtk3\\.2|libmosquitto1|libc6"
    "libqtx4720-1|libs|libhidapi-hidraw0|libsqlite3-0|libc6"
    "libqtx4720-dev|libdevel|libqtx4720-1 \\(= $version\\)"
    "python3-qtx4720|python|python3:any|libqtx4720-1 \\(>= $version\\)"
)
for relation in "${relations[@]}"; do
    IFS='|' read -r -a parts <<< "$relation"
    name=${parts[0]}
    [ "$(field "$name" Section)" = "${parts[1]}" ] || fail "$name: Section: $(field "$name" Section), expected ${parts[1]}"
    depends=$(field "$name" Depends | sed 's/, /\n/g')
    for needed in "${parts[@]:2}"; do
        grep -Eq "^$needed" <<< "$(printf '%b' "$depends")" || fail "$name: Depends lacks $needed: $(field "$name" Depends)"
    done
done
# The library is never bound to the window's toolkit, nor the Python package to the programs.
for name in libqtx4720-1 libqtx4720-dev python3-qtx4720; do
    grep -Eq 'wx|gtk|(^|[ ,])qtx4720([ ,(]|$)' <<< "$(field "$name" Depends)" &&
        fail "$name depends on the programs or their toolkit: $(field "$name" Depends)"
done
dpkg-deb --info "${deb[libqtx4720-1]}" shlibs 2> /dev/null | grep -qx "libqtx4720 1 libqtx4720-1 (>= $version)" ||
    fail "libqtx4720-1 has no shlibs line for libqtx4720.so.1: $(dpkg-deb --info "${deb[libqtx4720-1]}" shlibs 2>&1)"
dpkg-deb --info "${deb[libqtx4720-1]}" triggers 2> /dev/null | grep -qx 'activate-noawait ldconfig' ||
    fail "libqtx4720-1 does not trigger ldconfig"

# Every file is root's, lies below /usr, and belongs to one package only.
contents() { dpkg-deb --contents "${deb[$1]}" | awk '{print ($(NF-1) == "->") ? $(NF-2) : $NF}' | sed 's|^\./||' | grep -v '/$'; }
for name in "${!deb[@]}"; do
    dpkg-deb --contents "${deb[$name]}" | awk '$2 != "root/root" {print}' |
        while read -r line; do echo "FAIL: $name: not owned by root: $line"; done | grep . && failures=$((failures + 1))
    contents "$name" | grep -v '^usr/' | while read -r path; do echo "FAIL: $name: outside /usr: $path"; done |
        grep . && failures=$((failures + 1))
done
for name in "${!deb[@]}"; do contents "$name"; done | sort | uniq -d |
    while read -r path; do echo "FAIL: more than one package holds $path"; done | grep . && failures=$((failures + 1))

# package|file pattern
expected=(
    'qtx4720|usr/bin/qtx4720'
    'qtx4720|usr/share/applications/qtx4720\.desktop'
    'qtx4720|usr/share/metainfo/com\.example\.loremark\.qtx4720\.metainfo\.xml'
    'qtx4720|usr/share/icons/hicolor/scalable/apps/qtx4720\.svg'
    'qtx4720|usr/share/man/man1/qtx4720\.1\.gz'
    'libqtx4720-1|usr/lib/(.*/)?libqtx4720\.so\.1'
    'libqtx4720-1|usr/lib/(.*/)?libqtx4720\.so\.1\.[0-9.]+'
    'libqtx4720-1|usr/lib/(.*/)?qtx4720/libAtUsbHid\.so'
    'libqtx4720-1|usr/lib/udev/rules\.d/70-qtx4720\.rules'
    'libqtx4720-dev|usr/include/qtx4720\.h'
    'libqtx4720-dev|usr/lib/(.*/)?libqtx4720\.so'
    'libqtx4720-dev|usr/lib/(.*/)?pkgconfig/qtx4720\.pc'
    'python3-qtx4720|usr/lib/python3/dist-packages/qtx4720/__init__\.py'
    'python3-qtx4720|usr/lib/python3/dist-packages/qtx4720/_lib\.py'
)
for name in "${!deb[@]}"; do
    expected+=("$name|usr/share/doc/$name/copyright" "$name|usr/share/doc/$name/changelog\\.gz")
done
for size in 16 32 48 64 128 256; do
    expected+=("qtx4720|usr/share/icons/hicolor/${size}x${size}/apps/qtx4720\\.png")
done
if [ -n "${QTX_HAS_CLI:-}" ]; then
    expected+=('qtx4720|usr/bin/qtx4720-cli' 'qtx4720|usr/share/man/man1/qtx4720-cli\.1\.gz')
fi
for entry in "${expected[@]}"; do
    name=${entry%%|*}
    pattern=${entry#*|}
    grep -Eqx "$pattern" <<< "$(contents "$name")" || fail "$name holds no file matching $pattern"
done
# The Python package is pure Python and leaves its byte code to the installation.
contents python3-qtx4720 | grep -Ev '\.py$|^usr/share/doc/' | while read -r path; do
    echo "FAIL: python3-qtx4720 holds $path"; done | grep . && failures=$((failures + 1))

# All four unpacked into one tree, as they lie once installed.
root=$work_dir/root
for name in "${!deb[@]}"; do
    dpkg-deb -x "${deb[$name]}" "$root"
done
dpkg-deb -e "${deb[libqtx4720-1]}" "$work_dir/control"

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

# The maintainer script of the package with the udev rule reloads udev's rules when udev runs and does nothing otherwise; a
# stand-in udevadm records what it was asked.
postinst=$work_dir/control/postinst
if [ ! -x "$postinst" ]; then
    fail "libqtx4720-1 has no executable postinst"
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

# lintian, once for the four: errors and warnings fail (overrides carry their reason).
lintian --fail-on error,warning --tag-display-limit 0 "${deb[@]}" > "$work_dir/lintian.log" 2>&1 ||
    fail "lintian reports: $(grep -E "^[EW]:" "$work_dir/lintian.log")"
grep -E '^[EW]:' "$work_dir/lintian.log"

# dpkg installs the four on a fresh root: an overlay over this system (which has their
# dependencies), in a mount namespace of its own, so nothing reaches the real /usr. There the
# Python package finds libqtx4720.so.1 without any variable, the C example builds against the
# installed header with pkg-config, both run against the simulated board, and dpkg removes every
# file again. Needs root for the mounts.
if [ "$(id -u)" -ne 0 ]; then
    echo "NOTE: not root: the installation on a fresh root is not checked"
else
    fresh=$work_dir/fresh
    mkdir -p "$fresh/upper/tmp/qtx" "$fresh/work" "$fresh/merged"
    cp "${deb[@]}" "$source_dir/examples/measure.c" "$source_dir/tests/capi/check_example.sh" "$fresh/upper/tmp/qtx/"
    cp "$build_dir/atusbhid/sim/libAtUsbHid.so" "$fresh/upper/tmp/qtx/libAtUsbHid-sim.so"
    # The programs' package as it was before the split, at the same version, holding the board
    # library and the udev rule that libqtx4720-1 now carries: an upgrade must take them over.
    before=$fresh/before
    mkdir -p "$before/DEBIAN"
    contents libqtx4720-1 | grep -E 'libAtUsbHid\.so$|\.rules$' | while read -r path; do
        mkdir -p "$before/$(dirname "$path")"
        cp "$root/$path" "$before/$path"
    done
    printf 'Package: qtx4720\nVersion: %s\nArchitecture: %s\nMaintainer: test <test@localhost>\nDescription: before the split\n' \
        "$version" "$arch" > "$before/DEBIAN/control"
    dpkg-deb --root-owner-group --build "$before" "$fresh/upper/tmp/qtx/before-split.deb" > /dev/null ||
        fail "could not build the package of before the split"
    cat > "$fresh/upper/tmp/qtx/inside.sh" << 'INSIDE'
set -u
cd /tmp/qtx
step() { echo "== $*"; "$@" || { echo "FAIL: $*"; exit 1; }; }
unset LD_LIBRARY_PATH PYTHONPATH QTX4720_LIBRARY PKG_CONFIG_PATH
# A fresh system's PATH: Debian's python3, whatever interpreter the calling shell prefers.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export XDG_DATA_HOME=/tmp/qtx/xdg HOME=/tmp/qtx
step dpkg -i ./before-split.deb
# The library's package first: it takes its files over from the old programs' package.
step dpkg -i ./libqtx4720-1_*.deb ./libqtx4720-dev_*.deb ./python3-qtx4720_*.deb ./qtx4720_*.deb
for path in $(dpkg -L libqtx4720-1 | grep -E 'libAtUsbHid\.so$|\.rules$'); do
    [ -f "$path" ] || { echo "FAIL: $path is missing after the upgrade"; exit 1; }
done
step python3 -c "import qtx4720; print(qtx4720.__version__)"
said=$(python3 -c "import qtx4720; print(qtx4720.__version__)")
[ "$said" = "$QTX_VERSION" ] || { echo "FAIL: qtx4720.__version__ is '$said', expected $QTX_VERSION"; exit 1; }
# The package's byte code was compiled at installation.
ls /usr/lib/python3/dist-packages/qtx4720/__pycache__/*.pyc > /dev/null || { echo "FAIL: no byte code compiled"; exit 1; }
# With no board library named, the library loads the installed board library, which finds no
# board here: BoardNotFound, not LibraryError.
step python3 -c '
import qtx4720
try:
    qtx4720.open()
except qtx4720.BoardNotFound as error:
    print("no board:", error)
else:
    raise SystemExit("a board was opened")
'
step python3 -c '
import qtx4720
with qtx4720.open(library="/tmp/qtx/libAtUsbHid-sim.so") as board:
    board.setup(x_mode="se")
    run = board.measure(count=5, store=False)
    print(len(run.readings), "readings,", run.end)
    assert len(run.readings) == 5 and run.end == "complete", (len(run.readings), run.end)
'
step cc -Wall -Wextra -Werror measure.c $(pkg-config --cflags --libs qtx4720) -o measure
step ./check_example.sh ./measure /tmp/qtx/libAtUsbHid-sim.so
step dpkg -r python3-qtx4720 libqtx4720-dev qtx4720 libqtx4720-1
left=$(ls -d /usr/lib/python3/dist-packages/qtx4720 /usr/include/qtx4720.h /usr/lib/*qtx4720* 2> /dev/null)
[ -z "$left" ] || { echo "FAIL: left after removal: $left"; exit 1; }
echo "fresh root: installed, used and removed"
INSIDE
    if ! unshare --mount --propagation private bash -c '
        set -e
        fresh=$1
        mount -t overlay overlay -o "lowerdir=/,upperdir=$fresh/upper,workdir=$fresh/work" "$fresh/merged" &&
            mount --bind /dev "$fresh/merged/dev" && mount -t proc proc "$fresh/merged/proc" || exit 90
        exec chroot "$fresh/merged" env QTX_VERSION="$2" bash /tmp/qtx/inside.sh' _ "$fresh" "$version" \
            > "$work_dir/fresh.log" 2>&1; then
        if ! grep -q '^== ' "$work_dir/fresh.log"; then
            # No namespace or overlay here (a container without the right to mount): say so.
            echo "NOTE: no fresh root could be mounted here, the installation is not checked: $(tail -n 3 "$work_dir/fresh.log")"
        else
            fail "installing on a fresh root: $(grep -E '^FAIL|rror' "$work_dir/fresh.log" | head -n 5)"
            tail -n 30 "$work_dir/fresh.log"
        fi
    fi
    rm -rf "$fresh"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures problem(s) in the packages in $work_dir/out"
    exit 1
fi
echo "packages in $work_dir/out are complete"
