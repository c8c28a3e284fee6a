#!/usr/bin/env bash
# Usage: check_install.sh SOURCE_DIR WORK_DIR
# Configures SOURCE_DIR in WORK_DIR/build with the install prefix WORK_DIR/prefix, builds and
# installs it, then checks the installed tree and starts the installed programs (the window under
# Xvfb). Prints every problem found and exits non-zero if there was one. The package test reuses
# WORK_DIR/build.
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
cli=$prefix/bin/qtx4720-cli
desktop=$prefix/share/applications/qtx4720.desktop
rules=$prefix/lib/udev/rules.d/70-qtx4720.rules

# The installed program's RUNPATH must be relative to the program: "$ORIGIN/../<libdir>/qtx4720".
# Sets private_dir to the directory it names.
check_runpath() {
    local binary=$1 dynamic runpath
    dynamic=$(readelf -d "$binary")
    runpath=$(sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p' <<< "$dynamic")
    if grep -q '(RPATH)' <<< "$dynamic"; then
        fail "$binary carries an RPATH instead of a RUNPATH: $(grep '(RPATH)' <<< "$dynamic")"
    fi
    case "$runpath" in
        '$ORIGIN/../lib'*/qtx4720) ;;
        *) fail "$binary has the RUNPATH '$runpath', expected \$ORIGIN/../<libdir>/qtx4720" ;;
    esac
    if ldd "$binary" | grep -q 'not found'; then
        fail "$binary has unresolved libraries: $(ldd "$binary" | grep 'not found')"
    fi
    private_dir=${runpath/\$ORIGIN/$(dirname "$binary")}
}

# Starts the installed window under Xvfb until it has asked the board library for a board (the
# library's trace) or 5 s have passed, then closes it. Sets loaded to the path of the
# libAtUsbHid.so the dynamic loader started; fails when the window ended by itself (an error at
# start-up).
# Usage: window_library PROGRAM [LD_LIBRARY_PATH]
window_library() {
    local trace=$work_dir/trace.txt debug=$work_dir/ld-debug
    rm -f "$trace" "$debug".*
    if ! xvfb-run -a -s '-screen 0 1600x1200x24 -noreset' bash -c '
        program=$1 trace=$2 debug=$3 libpath=$4
        if [ -n "$libpath" ]; then export LD_LIBRARY_PATH=$libpath; else unset LD_LIBRARY_PATH; fi
        QTX4720_TRACE=$trace QTX4720_SIM_TRACE=$trace LD_DEBUG=libs LD_DEBUG_OUTPUT=$debug "$program" &
        pid=$!
        for _ in $(seq 50); do
            grep -q findHidDevice "$trace" 2> /dev/null && break
            sleep 0.1
        done
        kill -0 "$pid" 2> /dev/null || exit 1
        kill "$pid"
        wait "$pid"
        exit 0' _ "$1" "$trace" "$debug" "${2:-}" > "$work_dir/window.log" 2>&1; then
        fail "the installed window $1 did not keep running: $(tail -n 5 "$work_dir/window.log")"
    fi
    loaded=$(grep -h 'calling init: .*/libAtUsbHid.so' "$debug".* 2> /dev/null | head -n 1 | sed 's/.*calling init: //')
}

if [ ! -x "$program" ]; then
    fail "the program $program was not installed (is the target qtx4720 defined in app/?)"
else
    check_runpath "$program"

    # The program dlopens "libAtUsbHid.so" by bare name, so its RUNPATH directory must hold it.
    library=$private_dir/libAtUsbHid.so
    if [ ! -f "$library" ]; then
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

    version=$("$program" --version 2>&1)
    [ "$version" = "qtx4720 $QTX_VERSION" ] || fail "qtx4720 --version says '$version', expected 'qtx4720 $QTX_VERSION'"

    # LD_LIBRARY_PATH comes before the RUNPATH: the simulated board, as scripts/demo uses it.
    sim=$build_dir/atusbhid/sim
    window_library "$program" "$sim"
    [ "$loaded" -ef "$sim/libAtUsbHid.so" ] ||
        fail "with LD_LIBRARY_PATH=$sim the window loaded '$loaded', not the simulated board library"
    grep -q findHidDevice "$work_dir/trace.txt" 2> /dev/null ||
        fail "the window did not search for the simulated board (no findHidDevice in its trace)"

    # The whole tree moved elsewhere still finds its own board library.
    moved=$work_dir/moved
    rm -rf "$moved"
    cp -a "$prefix" "$moved"
    window_library "$moved/bin/qtx4720"
    [ "$loaded" -ef "$moved/${library#"$prefix"/}" ] ||
        fail "the moved window loaded '$loaded', not its own board library under $moved"
    rm -rf "$moved"
fi

# The headless logger, once it is built: same RUNPATH, same version, the board through the
# simulated library.
if [ -n "${QTX_HAS_CLI:-}" ] || [ -e "$cli" ]; then
    if [ ! -x "$cli" ]; then
        fail "the headless logger $cli was not installed"
    else
        check_runpath "$cli"
        version=$("$cli" --version 2>&1)
        [ "$version" = "qtx4720-cli $QTX_VERSION" ] ||
            fail "qtx4720-cli --version says '$version', expected 'qtx4720-cli $QTX_VERSION'"
        LD_LIBRARY_PATH=$build_dir/atusbhid/sim "$cli" info > "$work_dir/cli.log" 2>&1 ||
            fail "qtx4720-cli info against the simulated board failed: $(tail -n 5 "$work_dir/cli.log")"
    fi
fi

# The C library, its development files and the Python package: a full install holds them as the
# packages do. The library loads the board library by bare name from the programs' private folder,
# through a RUNPATH relative to itself.
capi=$(find "$prefix" -name libqtx4720.so.1 2> /dev/null | head -n 1)
if [ -z "$capi" ]; then
    fail "libqtx4720.so.1 was not installed"
else
    capi_runpath=$(readelf -d "$capi" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
    [ "$capi_runpath" = '$ORIGIN/qtx4720' ] || fail "$capi has the RUNPATH '$capi_runpath', expected \$ORIGIN/qtx4720"
    [ -f "$(dirname "$capi")/qtx4720/libAtUsbHid.so" ] ||
        fail "no board library beside the C library at $(dirname "$capi")/qtx4720/libAtUsbHid.so"
    [ -L "$(dirname "$capi")/libqtx4720.so" ] || fail "no link libqtx4720.so beside $capi"
    [ -f "$(dirname "$capi")/pkgconfig/qtx4720.pc" ] || fail "no qtx4720.pc in $(dirname "$capi")/pkgconfig"
fi
[ -f "$prefix/include/qtx4720.h" ] || fail "no header at $prefix/include/qtx4720.h"
[ -f "$prefix/lib/python3/dist-packages/qtx4720/__init__.py" ] ||
    fail "no Python package at $prefix/lib/python3/dist-packages/qtx4720"

if [ ! -f "$desktop" ]; then
    fail "no desktop entry at $desktop"
else
    grep -qx 'Exec=qtx4720 %F' "$desktop" || fail "the desktop entry does not start qtx4720"
    grep -qx 'Icon=qtx4720' "$desktop" || fail "the desktop entry does not name the icon qtx4720"
    if command -v desktop-file-validate > /dev/null; then
        desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
    fi
fi

# PNG signature, then the IHDR width and height, for each size of the icon theme.
for size in 16 32 48 64 128 256; do
    icon=$prefix/share/icons/hicolor/${size}x${size}/apps/qtx4720.png
    expected=$(printf '89504e470d0a1a0a0000000d49484452%08x%08x' "$size" "$size")
    if [ ! -f "$icon" ]; then
        fail "no icon at $icon"
    elif [ "$(od -An -tx1 -N24 "$icon" | tr -d ' \n')" != "$expected" ]; then
        fail "$icon is not a $size x $size PNG"
    fi
done
grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/qtx4720.svg" 2> /dev/null ||
    fail "no scalable icon at $prefix/share/icons/hicolor/scalable/apps/qtx4720.svg"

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
