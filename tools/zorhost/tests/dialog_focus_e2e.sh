#!/usr/bin/env bash
# End to end on a display (run under xvfb-run), with no window manager or with openbox when
# asked: where the keyboard goes once a dialog of "zorhost edit" closes. Times = "abc" and Tab:
# one box, then the keys go to the field that holds the refused value, and a click back into it
# shows no second box. After the host's question and its Open dialog, the keys reach the
# editor again without a click. Escape and Enter in the editor, with nothing open, print
# nothing. The Save dialog of a new method adds ".zor" to a name typed without one. Synthesized
# input only (xdotool); a private session bus and a folder of its own; stops every process it
# started.
#
#   dialog_focus_e2e.sh BUILD_DIR EXAMPLES_DIR [--openbox]
set -euo pipefail
build=$1 examples=$2 manager=${3:-}
. "$(dirname "$0")/e2e_setup.sh"
display_session "$@"
fail() { fail_showing "edit.err openbox.out" "$*"; }
zorhost=$build/tools/zorhost/zorhost
window_manager_as_asked "$manager"
setup_demo_document
cd "$work"
edit_document demo.zor

# The windows named NAME that show now.
showing() { { xdotool search --onlyvisible --name "$1" || true; } | wc -l; }
# Waits (at most 10 s) until no window named NAME shows.
gone() {
  for _ in $(seq 100); do [ "$(showing "$1")" = 0 ] && return 0; sleep 0.1; done
  return 1
}
# The keys typed now replace the Times value of step 01 with VALUE, leave the field and save:
# they reached the field when the document then holds VALUE.
keys_reach_times() {
  xdotool key --delay 50 End BackSpace BackSpace BackSpace BackSpace
  xdotool type "$1"
  xdotool key Tab
  sleep 0.3
  xdotool key ctrl+s
  saved_line demo.zor "Rinse Needle(Wash2,$1)"
}

# Step 01 chosen, Times rubbed out and "abc" typed; Tab: the box.
click_editor 60 219
sleep 0.5
click_editor 513 74
sleep 0.3
xdotool key End BackSpace
xdotool type abc
xdotool key Tab
box=$(window_named '^Error$' 10) || true
[ -n "$box" ] || fail "no error box for Times abc"
xdotool key Return
gone '^Error$' || fail "Return did not close the error box"
keys_reach_times 3 || fail "after the box the keys did not reach the Times field: $(shown demo.zor)"

# Again "abc" and Tab; after the box a click back into the field shows nothing new.
xdotool key shift+Tab
sleep 0.3
xdotool key End BackSpace
xdotool type abc
xdotool key Tab
window_named '^Error$' 10 >/dev/null || fail "no error box the second time"
xdotool key Return
gone '^Error$' || fail "Return did not close the error box"
click_editor 513 74
keys_reach_times 4 || fail "after the click back the keys did not reach the Times field: $(shown demo.zor)"
[ "$(showing '^Error$')" = 0 ] || fail "a click back into the field showed the box again"

# Escape and Enter with nothing open do nothing, and say nothing.
xdotool key Escape Return
xdotool key shift+Tab
sleep 0.3
keys_reach_times 5 || fail "after Escape and Enter the keys did not reach the field: $(shown demo.zor)"
! grep -q "^forms:" "$work/edit.err" || fail "Escape or Enter printed: $(grep "^forms:" "$work/edit.err")"

# The host's question (Ctrl+W with a change), answered with its Cancel: the keys reach the
# field again.
xdotool key shift+Tab
sleep 0.3
xdotool key End BackSpace
xdotool type 6
xdotool key ctrl+w
window_named '^zorhost$' 10 >/dev/null || fail "Ctrl+W asked nothing"
xdotool key alt+c
gone '^zorhost$' || fail "Alt+C did not answer the question"
keys_reach_times 7 || fail "after the question the keys did not reach the editor: $(shown demo.zor)"

# File > Open, cancelled: the keys reach the editor again.
menu 18 o
window_named '^Open a method document$' 10 >/dev/null \
  || fail "no Open dialog"
xdotool key Escape
gone '^Open a method document$' || fail "Escape did not close the Open dialog"
xdotool key shift+Tab
sleep 0.3
keys_reach_times 8 || fail "after the Open dialog the keys did not reach the editor: $(shown demo.zor)"

# File > New, then Save: the dialog; a name without an extension is saved as a method document.
menu 18 n
menu 18 s
window_named '^Save the method document$' 10 >/dev/null \
  || fail "no Save dialog"
xdotool type "$work/second"
xdotool key Return
gone '^Save the method document$' || fail "Return did not close the Save dialog"
for _ in $(seq 100); do [ -e "$work/second.zor" ] && break; sleep 0.1; done
[ -e "$work/second.zor" ] || fail "no second.zor saved: $(ls "$work")"
[ ! -e "$work/second" ] || fail "the document was saved without its extension"
# The keys reach the editor once more: Ctrl+W closes (nothing changed since the save).
xdotool key ctrl+w
code=0
wait_bounded "$edit_pid" || code=$?
edit_pid=""
[ "$code" = 0 ] || fail "after the Save dialog Ctrl+W did not close zorhost edit ($code)"
echo "1 passed, 0 failed"
