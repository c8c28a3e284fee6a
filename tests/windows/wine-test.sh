#!/usr/bin/env bash
# The Windows build end to end under Wine. One step per call (tests/windows/CMakeLists.txt names
# them and gives the environment):
#   prefix     makes the Wine prefix the others share, in a temporary directory
#   logger     the logger's results file equals the Linux logger's, date and time aside
#   ctrl_c     Ctrl+C stops the logger as SIGINT does on Linux
#   publish    the logger publishes a run to a broker on 127.0.0.1 and refuses mqtts://
#   window     the window on the simulated board: title "QTX4720", status bar "Connected"
#   installer  silent install, the installed logger runs, the uninstaller leaves nothing
#   suite      the Windows tree's wx-free tests
#   gui        the Windows tree's GUI tests: the main window's layout and the plot window
#   cleanup    ends the prefix's processes and removes it
# Exit 77: skipped (no Wine, or no Windows build: scripts/package-windows makes it).
set -euo pipefail
step=${1:?usage: wine-test.sh prefix|logger|ctrl_c|publish|window|installer|suite|gui|cleanup}

skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v wine >/dev/null 2>&1 || skip "no wine"
[ -n "${DISPLAY:-}" ] || fail "Wine needs an X display (run under xvfb-run)"
export WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko prompts: the programs need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine hands the Unix environment to the programs; a Unix path means nothing to them.
unset XDG_DATA_HOME

scratch=$(mktemp -d "${TMPDIR:-/tmp}/qtx-wine-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

use_prefix() {
  local dir
  dir=$(cat "$QTX_WINE_STATE" 2>/dev/null) && [ -d "$dir/prefix" ] || fail "no Wine prefix (windows_prefix makes it)"
  export WINEPREFIX=$dir/prefix
}
# The portable folder, unpacked from the zip, in $app.
unpack_zip() {
  [ -f "$QTX_WIN_ZIP" ] || skip "no $QTX_WIN_ZIP (scripts/package-windows makes it)"
  unzip -q "$QTX_WIN_ZIP" -d "$scratch"
  app=$scratch/$(basename "$QTX_WIN_ZIP" .zip)
}
# Until `file` holds `text`, at most `seconds` (Wine starts slowly on a busy machine).
wait_for_text() {
  local file=$1 text=$2 seconds=${3:-60} i
  for ((i = 0; i < seconds * 10; ++i)); do
    grep -qF -- "$text" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
# A results file without its date and time values (the run's start).
undated() { sed 's/^Date:;.*\r$/Date:;\r/;s/^Time:;.*\r$/Time:;\r/' "$1"; }

case "$step" in
prefix)
  dir=$(mktemp -d "${TMPDIR:-/tmp}/qtx-wine.XXXXXX")
  echo "$dir" > "$QTX_WINE_STATE"
  export WINEPREFIX=$dir/prefix
  wineboot -i >"$dir/wineboot.log" 2>&1 || { cat "$dir/wineboot.log" >&2; fail "wineboot -i"; }
  wineserver -w
  [ -d "$WINEPREFIX/drive_c/windows/system32" ] || fail "the prefix has no system32"
  ;;

cleanup)
  dir=$(cat "$QTX_WINE_STATE" 2>/dev/null) || exit 0
  WINEPREFIX=$dir/prefix wineserver -k 2>/dev/null || true
  rm -rf "$dir" "$QTX_WINE_STATE"
  ;;

logger)
  use_prefix
  unpack_zip
  XDG_DATA_HOME=$scratch/data "$QTX_LINUX_CLI" --library "$QTX_LINUX_SIM" measure --count 20 \
    -o "$scratch/linux.qtx" 2>"$scratch/linux.err" || fail "the Linux logger: $(cat "$scratch/linux.err")"
  # As a user types it, in the portable folder.
  (cd "$app" && wine qtx4720-cli.exe --library 'sim\AtUsbHid.dll' measure --count 20 -o r.qtx) \
    >"$scratch/out" 2>"$scratch/err" || fail "the Windows logger ended with $?: $(cat "$scratch/err")"
  [ -f "$app/r.qtx" ] || fail "no r.qtx"
  cmp <(undated "$scratch/linux.qtx") <(undated "$app/r.qtx") ||
    { diff <(undated "$scratch/linux.qtx") <(undated "$app/r.qtx") | head -20 >&2; fail "the files differ"; }
  grep -q $'^Date:;..\...\.....\r$' "$app/r.qtx" || fail "no date line: $(head -3 "$app/r.qtx")"
  # What the console shows is the Linux logger's too, with Windows' line ends.
  diff "$scratch/linux.err" <(tr -d '\r' < "$scratch/err") >&2 || fail "the console output differs"
  ;;

ctrl_c)
  use_prefix
  unpack_zip
  cd "$app"
  # Wine turns SIGINT into the console's Ctrl+C event, as the key does in a Windows console.
  wine qtx4720-cli.exe --library 'sim\AtUsbHid.dll' measure --count 4095 -o night.txt 2>"$scratch/err" &
  pid=$!
  if ! wait_for_text night.txt.part "Measure 0002:" 120; then
    kill -KILL "$pid" 2>/dev/null || true
    fail "no results within two minutes: $(cat "$scratch/err")"
  fi
  kill -INT "$pid"
  status=0
  wait "$pid" || status=$?
  [ "$status" -eq 130 ] || fail "exit $status, not 130: $(cat "$scratch/err")"
  [ ! -e night.txt.part ] || fail "night.txt.part is left"
  head -c 14 night.txt | cmp - <(printf 'QTX4720 v1.0\r\n') || fail "the header"
  grep -q "^Measure 0002:" night.txt || fail "the results so far are missing"
  ! grep -q "^Measure 0100:" night.txt || fail "the run was not stopped"
  [ "$(tail -c 4 night.txt | od -An -c | tr -d ' ')" = '\r\n\r\n' ] || fail "the tail"
  grep -q "^Status: Measurement stopped" "$scratch/err" || fail "no stop status: $(cat "$scratch/err")"
  ;;

publish)
  use_prefix
  unpack_zip
  command -v mosquitto >/dev/null 2>&1 && command -v mosquitto_sub >/dev/null 2>&1 || skip "no mosquitto broker"
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  printf 'listener %s 127.0.0.1\nallow_anonymous true\n' "$port" > "$scratch/broker.conf"
  mosquitto -c "$scratch/broker.conf" >"$scratch/broker.log" 2>&1 &
  broker=$!
  trap 'kill "$broker" 2>/dev/null; rm -rf "$scratch"' EXIT
  for ((i = 0; i < 100; ++i)); do
    mosquitto_pub -h 127.0.0.1 -p "$port" -t probe -n 2>/dev/null && break
    sleep 0.1
  done
  mosquitto_sub -h 127.0.0.1 -p "$port" -t 'lab/rig/#' -v >"$scratch/received" &
  subscriber=$!
  trap 'kill "$broker" "$subscriber" 2>/dev/null; rm -rf "$scratch"' EXIT
  # Subscribed once a probe comes back.
  for ((i = 0; i < 600; ++i)); do
    mosquitto_pub -h 127.0.0.1 -p "$port" -t lab/rig/probe -m ready
    wait_for_text "$scratch/received" "lab/rig/probe ready" 1 && break
  done
  grep -q "lab/rig/probe ready" "$scratch/received" || fail "the subscriber never came up"
  (cd "$app" && wine qtx4720-cli.exe --library 'sim\AtUsbHid.dll' measure --count 3 --no-store \
     --publish "mqtt://127.0.0.1:$port/lab/rig" -o r.qtx) 2>"$scratch/err" ||
    fail "the publishing logger ended with $?: $(cat "$scratch/err")"
  wait_for_text "$scratch/received" '"state":"idle"' 60 || fail "no idle status: $(cat "$scratch/received")"
  [ "$(grep -c '^lab/rig/reading {' "$scratch/received")" -eq 3 ] || fail "readings: $(cat "$scratch/received")"
  grep -q '^lab/rig/summary {"summary":{"x":{"count":3,' "$scratch/received" || fail "no summary: $(cat "$scratch/received")"
  # Each published raw value is the file's.
  for m in 1 2 3; do
    raw=$(sed -n "s/^lab\/rig\/reading .*\"measure\":$m,\"x_raw\":\([0-9]*\),.*/\1/p" "$scratch/received")
    grep -q "^Measure 000$m:; $(printf '0x%04x' "$raw");" "$app/r.qtx" || fail "reading $m: raw $raw is not the file's: $(grep "^Measure 000$m" "$app/r.qtx")"
  done
  # Without TLS in this build, mqtts:// is refused before the run, with the reason.
  status=0
  (cd "$app" && wine qtx4720-cli.exe --library 'sim\AtUsbHid.dll' measure --count 1 --no-store \
     --publish "mqtts://127.0.0.1:$port/lab/rig" -o s.qtx) 2>"$scratch/err" || status=$?
  [ "$status" -eq 2 ] || fail "mqtts:// gave exit $status, not 2: $(cat "$scratch/err")"
  grep -qi "tls" "$scratch/err" || fail "the refusal does not say why: $(cat "$scratch/err")"
  [ ! -e "$app/s.qtx" ] || fail "a refused run wrote its file"
  ;;

window)
  use_prefix
  unpack_zip
  # demo.cmd, as a user starts it: the window on the simulated board. Wine's trace of the status
  # bar's texts is the way to read it from outside the program.
  WINEDEBUG=+statusbar wine cmd /c "$(winepath -w "$app/demo.cmd")" >"$scratch/out" 2>"$scratch/trace" &
  window=""
  for ((i = 0; i < 1200; ++i)); do
    window=$(xwininfo -root -tree 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "QTX4720": .*/\1/p;T;q' || true)
    [ -z "$window" ] || break
    sleep 0.1
  done
  [ -n "$window" ] || fail "no window titled \"QTX4720\": $(xwininfo -root -tree | grep '"' | head)"
  wait_for_text "$scratch/trace" "Connected" 60 || {
    grep -i statusbar "$scratch/trace" | tail -5 >&2
    fail "the status bar never read \"Connected\""
  }
  sleep 1  # the first paint after the status text
  import -window "$window" "$QTX_TEST_OUTPUT/windows-window.png" 2>/dev/null ||
    import -window root "$QTX_TEST_OUTPUT/windows-window.png"
  wineserver -k
  # The program's own word: with QTX4720_PRINT_CONNECTED it prints its title and status bar
  # once connected, then ends. The copy demo.cmd made runs beside the simulated board.
  demo=$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/qtx4720/demo/qtx4720.exe
  [ -f "$demo" ] || fail "demo.cmd left no $demo"
  QTX4720_PRINT_CONNECTED=1 timeout 300 wine "$(winepath -w "$demo")" >"$scratch/printed" 2>/dev/null ||
    fail "the window ended with $?: $(cat "$scratch/printed")"
  [ "$(tr -d '\r' < "$scratch/printed")" = $'Title: QTX4720\nStatus: Connected' ] ||
    fail "the window printed: $(cat "$scratch/printed")"
  ;;

installer)
  use_prefix
  [ -f "$QTX_WIN_SETUP" ] || skip "no $QTX_WIN_SETUP (scripts/package-windows makes it)"
  key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\qtx4720'
  folder=$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Programs/QTX4720
  menu=$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs
  (cd "$WINEPREFIX/drive_c" && find . -type f | sort) > "$scratch/before"
  wine "$QTX_WIN_SETUP" /S || fail "the installer ended with $?"
  wineserver -w
  (cd "$folder" && find . -type f | sort) > "$scratch/installed"
  printf '%s\n' ./AtUsbHid.dll ./LICENSE.txt ./README.txt ./demo.cmd ./qtx4720-cli.exe ./qtx4720.exe \
    ./sim/AtUsbHid.dll ./uninstall.exe | diff - "$scratch/installed" >&2 || fail "the installed files"
  [ -f "$menu/QTX4720.lnk" ] || fail "no Start menu entry"
  wine reg query "$key" /v UninstallString 2>/dev/null | grep -q 'uninstall.exe' || fail "no Apps & features entry"
  # The installed logger runs: on the simulated board, and with the hidapi library beside it,
  # which finds no board here (exit 3).
  (cd "$scratch" && wine "$(winepath -w "$folder/qtx4720-cli.exe")" \
     --library "$(winepath -w "$folder/sim/AtUsbHid.dll")" measure --count 3 -o r.qtx) 2>"$scratch/err" ||
    fail "the installed logger: $(cat "$scratch/err")"
  grep -q "^Measure 0003:" "$scratch/r.qtx" || fail "the installed logger's file"
  status=0
  wine "$(winepath -w "$folder/qtx4720-cli.exe")" info 2>"$scratch/err" || status=$?
  [ "$status" -eq 3 ] || fail "info without a board: exit $status, not 3: $(cat "$scratch/err")"
  wineserver -w
  # The uninstaller copies itself away and returns at once: wineserver -w waits for the copy.
  wine "$(winepath -w "$folder/uninstall.exe")" /S || fail "the uninstaller ended with $?"
  wineserver -w
  [ ! -e "$folder" ] || fail "left behind: $(find "$folder")"
  [ ! -e "$menu/QTX4720.lnk" ] || fail "the Start menu entry is left"
  ! wine reg query "$key" >/dev/null 2>&1 || fail "the Apps & features entry is left"
  # No other file either, but for Wine's own and the user's runs (their store, the user's data).
  (cd "$WINEPREFIX/drive_c" && find . -type f | sort) > "$scratch/after"
  comm -13 "$scratch/before" "$scratch/after" |
    grep -v '^\./windows/\|^\./users/[^/]*/AppData/Local/qtx4720/\|^\./users/[^/]*/AppData/Local/Temp/' \
    > "$scratch/left" || true
  [ ! -s "$scratch/left" ] || fail "left behind: $(cat "$scratch/left")"
  ;;

suite)
  use_prefix
  [ -f "$QTX_WIN_BUILD/CTestTestfile.cmake" ] || skip "no Windows build tree $QTX_WIN_BUILD"
  # The Windows tree runs its test programs through Wine (the toolchain file's emulator).
  ctest --test-dir "$QTX_WIN_BUILD" --output-on-failure -LE gui -j2
  ;;

gui)
  use_prefix
  [ -f "$QTX_WIN_BUILD/CTestTestfile.cmake" ] || skip "no Windows build tree $QTX_WIN_BUILD"
  # On this test's display, one at a time: each builds real windows on Windows' own controls.
  ctest --test-dir "$QTX_WIN_BUILD" --output-on-failure -L gui
  ;;

*) fail "unknown step $step" ;;
esac
