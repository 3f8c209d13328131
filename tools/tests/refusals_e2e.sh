#!/usr/bin/env bash
# End to end: refusals as a person meets them, each program a process of its own on a session
# bus of the test's own with Zorrun on zorsim. Every refusal exits non-zero, early, and names
# its cause and the way out; a documented happy path prints no failure.
#
#   refusals_e2e.sh BUILD_DIR EXAMPLES_DIR
set -euo pipefail
build=$1 examples=$2

. "$(dirname "$0")/../zorhost/tests/e2e_setup.sh"
. "$(dirname "$0")/checks.sh"
export LC_ALL=C.UTF-8
private_session "$@"
zorsim_pid="" zorrun_pid=""
stop_all() { stop_processes $zorsim_pid $zorrun_pid; }
trap stop_all EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
zorrun=$build/driver/zorrun/Zorrun zorctl=$build/tools/zorctl/zorctl zorreg=$build/tools/zorreg/zorreg
zorhost=$build/tools/zorhost/zorhost
class_key='HKCR\CLSID\{763BDB62-6812-11D2-883E-3C8B00C10000}\LocalServer32'

# The last run exited with the code and said each text on standard error.
#   expect CODE WHAT TEXT...
expect() {
  local want=$1 what=$2
  shift 2
  [ "$code" = "$want" ] || fail "$what: exit code $code, not $want: $(cat "$work/err")"
  for text in "$@"; do
    grep -qF -- "$text" "$work/err" || fail "$what: does not say \"$text\": $(cat "$work/err")"
  done
}

# No session bus: said so, with where one comes from; not "did not take its bus name".
run env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$work/nothing" "$zorctl" status
expect 4 "zorctl without a session bus" "zorctl: cannot reach Zorrun: no session bus" "dbus-run-session"

# A misspelt macro folder: refused before a document is written.
run "$zorctl" make-document "$work/demo.zor" --syringe 10ul --method "$examples/demo_method.txt" \
  --macros "$work/macors"
expect 1 "make-document with a missing macro folder" "zorctl: no macro folder $work/macors"
[ ! -e "$work/demo.zor" ] || fail "make-document with a missing macro folder wrote the document"

# The plug-in before it is registered, and a library that is not there.
run "$zorhost" trays
expect 1 "zorhost before the plug-in is registered" "zorhost: the plug-in is not registered" "zorhost register"
run "$zorhost" register "$work/libzorsetup.so"
expect 1 "zorhost register of a missing library" "zorhost: there is no plug-in library $work/libzorsetup.so"

# A service folder that cannot be written: nothing of the registration is left behind.
mkdir -p "$XDG_DATA_HOME/dbus-1"
touch "$XDG_DATA_HOME/dbus-1/services"  # a file where the folder should be
run "$zorrun" -RegServer
expect 1 "Zorrun -RegServer into a service folder that cannot be written" "Zorrun: registration failed"
run "$zorreg" query "$class_key"
[ "$code" = 1 ] || fail "a failed -RegServer left the class registered: $(cat "$work/out")"
rm "$XDG_DATA_HOME/dbus-1/services"

setup_method_folder_and_plugin >/dev/null || fail "zorhost register"

# Reset Zor and the volume question without a session bus: refused, with the reason.
run env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$work/nothing" "$zorhost" command 14998
expect 1 "zorhost command 14998 without a session bus" "zorhost: no session bus" "dbus-run-session"
run env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$work/nothing" "$zorhost" limits
expect 1 "zorhost limits without a session bus" "zorhost: the plug-in gives no injection volume limits (no session bus"

# Questions about vials, trays and menu commands the configuration does not have.
run "$zorhost" vial Tray1:5
expect 0 "zorhost vial Tray1:5"
run "$zorhost" vial Tray9:5
expect 1 "zorhost vial Tray9:5" "zorhost: Tray9:5 is not a vial of the configuration" "zorhost trays"
run "$zorhost" tray TrayX
expect 1 "zorhost tray TrayX" "zorhost: the configuration has no tray TrayX" "zorhost trays"
run "$zorhost" tray Tray1
expect 0 "zorhost tray Tray1 (the dialog cancelled)"
run "$zorhost" command 12345
expect 1 "zorhost command 12345" "zorhost: the plug-in's menu has no command 12345" "zorhost menu"

# The instrument, and Zorrun started by hand so that its standard error is at hand.
start_zorsim || { fail "zorsim did not start"; exit 1; }
run "$zorrun" -RegServer
expect 0 "Zorrun -RegServer"
"$zorrun" >"$work/zorrun.out" 2>"$work/zorrun.err" &
zorrun_pid=$!
for _ in $(seq 100); do
  busctl --user status com.hox.Zorrun >/dev/null 2>&1 && break
  sleep 0.1
done

# Ports that will not open: the reason, the device, and what to do. Without permission (a
# device even root may not open for writing; skipped where it can be):
serialcomm='HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' settings='HKCU\SOFTWARE\Hox\Zor\Task Weaver\1'
if ! python3 -c 'import os; os.open("/sys/kernel/notes", os.O_RDWR)' 2>/dev/null; then
  "$zorreg" add "$serialcomm" /v COM2 /d /sys/kernel/notes /f >/dev/null
  "$zorreg" add "$settings" /v Port /t REG_DWORD /d 2 /f >/dev/null
  run "$zorctl" initialize
  cat "$work/out" >>"$work/err"
  expect 1 "initialize on a port without permission" "No permission to use comport 2" "/sys/kernel/notes" "dialout" \
    "log in again"
  ! grep -q '"zorctl initialize" opens it' "$work/err" || fail "initialize on a port without permission: told to initialize"
  "$zorreg" add "$settings" /v Port /t REG_DWORD /d 1 /f >/dev/null
fi
# ... and held by another program.
(exec 9<"$work/COM1" && flock 9 && touch "$work/held" && exec sleep 60) &
holder_pid=$!
for _ in $(seq 50); do [ -e "$work/held" ] && break; sleep 0.1; done
run "$zorctl" initialize
cat "$work/out" >>"$work/err"
expect 1 "initialize on a port in use" "Another program is using comport 1" "$work/COM1" "fuser"
kill "$holder_pid"
wait "$holder_pid" 2>/dev/null || true

# Before the port is open the driver refuses the syringe question: a refusal, exit code 1.
run "$zorctl" syringe
expect 1 "zorctl syringe before the port is open" "zorctl: GetSyringe failed"

# Reset Zor, the walk-through's step: the clean-up reaches the instrument, and neither zorhost
# nor Zorrun report a failure on the way.
said_before=$(wc -l <"$work/zorrun.err")
run "$zorhost" command 14998
expect 0 "zorhost command 14998"
grep -q "RX <STX>.CLEANUP(" "$work/transcript.txt" || fail "Reset Zor did not reach the instrument"
! grep -qi "failed" "$work/err" || fail "zorhost command 14998 reported a failure: $(cat "$work/err")"
tail -n +$((said_before + 1)) "$work/zorrun.err" >"$work/zorrun.reset"
! grep -qi "failed" "$work/zorrun.reset" || fail "Zorrun reported a failure at Reset Zor: $(cat "$work/zorrun.reset")"

# An instrument that does not answer: the port and its device named.
"$build/tools/zorsim/zorsim" --tell "$work/ctl" silent on >/dev/null
run "$zorctl" syringe
expect 1 "zorctl syringe with the instrument silent" "did not answer" "COM1 ($work/COM1)"
"$build/tools/zorsim/zorsim" --tell "$work/ctl" silent off >/dev/null

# The volume questions of the walk-through, each zorhost with a Zorrun of its own (started by the
# COM layer, its messages on zorhost's standard error): answers, and no failure on the way.
stop_processes $zorrun_pid
zorrun_pid=""
run "$zorhost" limits
expect 0 "zorhost limits" 
grep -qx "higher: 10" "$work/out" || fail "zorhost limits: $(cat "$work/out")"
! grep -qi "failed\|shows a box" "$work/err" || fail "zorhost limits reported a failure: $(cat "$work/err")"
run "$zorhost" limits 20
expect 1 "zorhost limits 20"
grep -q "volume 20: out of range" "$work/out" || fail "zorhost limits 20: $(cat "$work/out")"
! grep -qi "failed\|shows a box" "$work/err" || fail "zorhost limits 20 reported a failure: $(cat "$work/err")"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "1 passed, 0 failed"
