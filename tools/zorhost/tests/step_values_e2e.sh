#!/usr/bin/env bash
# End to end: step values with times inside expressions ("0:35-14.1", "(0:10)", ":06+:04",
# "0:05*2", and a speed "SYR.Volume/0:04") pass the plug-in's editor as they are: zorhost makes
# a document from a template whose first step holds each of them, with no box and the value
# unchanged; Zorrun then runs such a document on zorsim and works out every value. Runs on a
# private session bus of its own, in a folder of its own; stops every process it started.
#
#   step_values_e2e.sh BUILD_DIR EXAMPLES_DIR
set -euo pipefail
build=$1 examples=$2

. "$(dirname "$0")/e2e_setup.sh"
private_session "$@"
zorsim_pid=""
stop_all() { stop_processes $zorsim_pid; }
trap stop_all EXIT
fail() { fail_showing "new.err zorsim.err run.txt" "$*"; }

zorhost=$build/tools/zorhost/zorhost
setup_method_folder_and_plugin || fail "zorhost register"
# A macro with a speed (in µl/s) and a time: its file in the library's 8-bit text.
printf '//Draws at a speed, then waits.\r\nSpeed (\xb5l/s);2;0.1;SYR.Max Speed\r\nWait (s);0:10;0;10:00\r\n' \
  >"$work/methods/Timed Load.pma"
printf 'ASPIRATE(SYR,1,Speed,0)\r\nWAIT(Wait)\r\n' >>"$work/methods/Timed Load.pma"
# A template of the given steps.
write_template() {
  local name=$1
  shift
  { printf '//Timed loads.\r\nsyringe:10ul\r\n'; printf '%s\r\n' "$@"; } >"$work/methods/$name.PME"
}

# Each value as the first step of a template, which the editor checks when it saves.
n=0
for step in "Timed Load(2,0:35-14.1)" "Timed Load(2,(0:10))" "Timed Load(2,:06+:04)" "Timed Load(2,0:05*2)" \
  "Timed Load(SYR.Volume/0:04,10)"; do
  n=$((n + 1))
  write_template "Values $n" "$step"
  "$zorhost" new "$work/values$n.zor" --template "Values $n" >/dev/null 2>"$work/new.err" \
    || fail "zorhost new refused $step"
  ! grep -q "^box:" "$work/new.err" || fail "a box for $step"
  DISPLAY='' "$zorhost" show "$work/values$n.zor" | grep -qxF "$step" \
    || fail "the document does not hold $step: $(DISPLAY='' "$zorhost" show "$work/values$n.zor")"
done

# All of them in one method, run by Zorrun on zorsim.
write_template "All Values" "Timed Load(SYR.Volume/0:04,0:35-14.1)" "Timed Load(2,(0:10))" \
  "Timed Load(2,:06+:04)" "Timed Load(2,0:05*2)"
"$zorhost" new "$work/all.zor" --template "All Values" >/dev/null 2>"$work/new.err" || fail "zorhost new All Values"
start_zorsim || fail "zorsim did not start"
"$build/driver/zorrun/Zorrun" -RegServer || fail "Zorrun -RegServer"
"$build/tools/zorctl/zorctl" run "$work/all.zor" Tray2:5 --volume 1 --timeout 120 >"$work/run.txt" 2>&1 \
  || fail "zorctl run"
"$build/tools/zorsim/zorsim" --tell "$work/ctl" dump >/dev/null || true
# 10 µl in 4 s is 2.5 µl/s (2500 nl/s); 35 s less 14.1 s is 20.9 s, sent truncated as 20.
cat >"$work/expected.txt" <<'ATOMS'
WASH(Wash1,1,)
ASPIRATE(10ul,1000,2500,0,)
WAIT(20,)
ASPIRATE(10ul,1000,2000,0,)
WAIT(10,)
ASPIRATE(10ul,1000,2000,0,)
WAIT(10,)
ASPIRATE(10ul,1000,2000,0,)
WAIT(10,)
WASH(Wash2,2,)
ATOMS
diff "$work/expected.txt" "$work/executed.txt" || fail "the atoms carried out differ from the method's values"
echo "1 passed, 0 failed"
