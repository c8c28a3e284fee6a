#!/usr/bin/env bash
# Usage: check_install.sh SOURCE_DIR WORK_DIR
# Configures SOURCE_DIR in WORK_DIR/build with the install prefix WORK_DIR/prefix, builds and
# installs it, then checks the installed tree. Prints every problem found and exits non-zero if
# there was one.
set -u

source_dir=$1
work_dir=$2
build_dir=$work_dir/build
prefix=$work_dir/prefix
jobs=${QTX_INSTALL_JOBS:-2}

configure_args=(-S "$source_dir" -B "$build_dir" -DCMAKE_INSTALL_PREFIX="$prefix"
                -DQTX_BUILD_TESTS=OFF -DQTX_BUILD_BENCH=OFF)
[ -n "${QTX_GENERATOR:-}" ] && configure_args+=(-G "$QTX_GENERATOR")
[ -n "${QTX_BUILD_TYPE:-}" ] && configure_args+=(-DCMAKE_BUILD_TYPE="$QTX_BUILD_TYPE")
[ -n "${QTX_C_COMPILER:-}" ] && configure_args+=(-DCMAKE_C_COMPILER="$QTX_C_COMPILER")
[ -n "${QTX_CXX_COMPILER:-}" ] && configure_args+=(-DCMAKE_CXX_COMPILER="$QTX_CXX_COMPILER")
[ -n "${QTX_C_LAUNCHER:-}" ] && configure_args+=(-DCMAKE_C_COMPILER_LAUNCHER="$QTX_C_LAUNCHER")
[ -n "${QTX_CXX_LAUNCHER:-}" ] && configure_args+=(-DCMAKE_CXX_COMPILER_LAUNCHER="$QTX_CXX_LAUNCHER")

# A generator change cannot reuse the old build directory.
if [ -f "$build_dir/CMakeCache.txt" ] && [ -n "${QTX_GENERATOR:-}" ] &&
   ! grep -qx "CMAKE_GENERATOR:INTERNAL=$QTX_GENERATOR" "$build_dir/CMakeCache.txt"; then
    rm -rf "$build_dir"
fi
rm -rf "$prefix"

step() {
    echo "== $*"
    if ! "$@" > "$work_dir/step.log" 2>&1; then
        cat "$work_dir/step.log"
        echo "FAIL: step failed: $*"
        exit 1
    fi
}
mkdir -p "$work_dir"
step cmake "${configure_args[@]}"
step cmake --build "$build_dir" -j "$jobs"
step cmake --install "$build_dir"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

program=$prefix/bin/qtx4720
desktop=$prefix/share/applications/qtx4720.desktop
icon=$prefix/share/icons/hicolor/32x32/apps/qtx4720.png
rules=$prefix/lib/udev/rules.d/70-qtx4720.rules

if [ ! -x "$program" ]; then
    fail "the program $program was not installed (is the target qtx4720 defined in app/?)"
else
    dynamic=$(readelf -d "$program")
    runpath=$(sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p' <<< "$dynamic")
    if grep -q '(RPATH)' <<< "$dynamic"; then
        fail "the program carries an RPATH instead of a RUNPATH: $(grep '(RPATH)' <<< "$dynamic")"
    fi
    case "$runpath" in
        "$prefix"/lib*/qtx4720) ;;
        *) fail "RUNPATH is '$runpath', expected the single absolute directory $prefix/lib.../qtx4720" ;;
    esac
    if ldd "$program" | grep -q 'not found'; then
        fail "the program has unresolved libraries: $(ldd "$program" | grep 'not found')"
    fi

    # The program dlopens "libAtUsbHid.so" by bare name, so its RUNPATH directory must hold it.
    library=$runpath/libAtUsbHid.so
    if [ -z "$runpath" ] || [ ! -f "$library" ]; then
        fail "no board library at '$library' (is the target atusbhid_hidapi defined?)"
    else
        exported=$(nm -D --defined-only "$library" | awk '{print $3}')
        for name in findHidDevice closeDevice writeData readData getInputReportLength \
                    getOutputReportLength getFeatureReportLength setFeature \
                    hidRegisterDeviceNotification hidUnregisterDeviceNotification isMyDeviceNotification; do
            grep -qx "$name" <<< "$exported" || fail "$library does not export $name"
        done
        if ! readelf -d "$library" | grep -q 'NEEDED.*libhidapi-hidraw'; then
            fail "$library is not the hidapi board library (no libhidapi-hidraw among its needs)"
        fi
        if ldd "$library" | grep -q 'not found'; then
            fail "the board library has unresolved libraries: $(ldd "$library" | grep 'not found')"
        fi
    fi
fi

if [ ! -f "$desktop" ]; then
    fail "no desktop entry at $desktop"
else
    grep -qx 'Exec=qtx4720' "$desktop" || fail "the desktop entry does not start qtx4720"
    grep -qx 'Icon=qtx4720' "$desktop" || fail "the desktop entry does not name the icon qtx4720"
    if command -v desktop-file-validate > /dev/null; then
        desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
    fi
fi

# PNG signature, then the IHDR width and height (32 x 32).
if [ ! -f "$icon" ]; then
    fail "no icon at $icon"
elif [ "$(od -An -tx1 -N24 "$icon" | tr -d ' \n')" != "89504e470d0a1a0a0000000d4948445200000020""00000020" ]; then
    fail "$icon is not a 32 x 32 PNG"
fi

if [ ! -f "$rules" ]; then
    fail "no udev rule at $rules"
elif ! grep -q 'ATTRS{idVendor}=="03eb"' "$rules" || ! grep -q 'ATTRS{idProduct}=="2013"' "$rules"; then
    fail "the udev rule $rules does not match the board 03eb:2013"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures problem(s) in the installed tree under $prefix"
    exit 1
fi
echo "installed tree under $prefix is complete"
