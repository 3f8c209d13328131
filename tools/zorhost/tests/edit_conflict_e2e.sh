#!/usr/bin/env bash
# End to end on a display (run under xvfb-run): one document open in two "zorhost edit" windows.
# The first changes the rinse's "Times" to 3 and saves; the second, which opened the document
# before that, changes it to 4 and saves: zorhost asks before it overwrites a document that
# changed on disk, and "keep the file on disk" keeps the first window's change. Asked again,
# "overwrite" saves the second window's method; its next save, with nothing changed on disk since,
# asks nothing. A person's input only (xdotool); a private session bus and a folder of its own.
#
#   edit_conflict_e2e.sh BUILD_DIR EXAMPLES_DIR [--openbox]
set -euo pipefail
build=$1 examples=$2
. "$(dirname "$0")/e2e_setup.sh"
display_session "$@"
window_manager_as_asked "${session_args[@]+"${session_args[@]}"}"
zorhost=$build/tools/zorhost/zorhost
setup_demo_document

# The first step, "Rinse Needle", its "Times" (the second parameter row) made VALUE.
set_times() {
  click_editor 60 219
  sleep 0.5
  click_editor 513 74
  sleep 0.3
  xdotool key End BackSpace BackSpace
  xdotool type --delay 50 "$1"
  xdotool key Tab
  sleep 0.5
}
# The question zorhost PID asks, in question: empty when there is none within SECONDS (20, or
# 5 where none is expected).
question_of() {
  question=$(window_named '^zorhost$' "${2:-20}" --all --pid "$1") || true
}
# Answers the question with the keys.
answer() {
  xdotool windowfocus "$question"
  sleep 0.3
  xdotool key "$@"
  sleep 0.5
}

# Both windows open the document as it is now.
edit_document demo.zor
first_pid=$edit_pid first_main=$main
edit_document demo.zor
second_pid=$edit_pid second_main=$main second_editor=$editor
edit_pid="$first_pid $second_pid"
xdotool windowunmap "$second_main"
sleep 0.5

# The first window changes and saves, and is closed.
main=$first_main
find_host_and_editor demo.zor "$first_pid"
set_times 3
menu 18 s
question_of "$first_pid" 5
[ -z "$question" ] || fail "the first save asked although nothing changed on disk"
saved_line demo.zor "Rinse Needle(Wash2,3)" || fail "the first window's change was not saved: $(shown demo.zor)"
edit_pid=$first_pid
closed_from_menu || fail "the first window did not close after its save"
edit_pid=$second_pid

# The second window, on the document as it opened it, changes the same value and saves.
xdotool windowmap "$second_main"
sleep 0.5
main=$second_main editor=$second_editor
main_height=$(geometry "$main" HEIGHT)
editor_height=$(geometry "$editor" HEIGHT)
set_times 4
menu 18 s
question_of "$second_pid"
[ -n "$question" ] || fail "the second save overwrote the first one's without asking: $(shown demo.zor)"
answer Escape  # keep the file on disk
sleep 0.5
shown demo.zor | grep -qx "Rinse Needle(Wash2,3)" || fail "kept, but the file changed: $(shown demo.zor)"
kill -0 "$second_pid" 2>/dev/null || fail "the second window ended"

# Asked again, the person overwrites.
menu 18 s
question_of "$second_pid"
[ -n "$question" ] || fail "the second save asked nothing the second time"
answer alt+o
saved_line demo.zor "Rinse Needle(Wash2,4)" || fail "overwrite did not save the second window's method: $(shown demo.zor)"

# Saved by this window last: the next save asks nothing.
set_times 5
menu 18 s
question_of "$second_pid" 5
[ -z "$question" ] || fail "a save over the window's own last save asked"
saved_line demo.zor "Rinse Needle(Wash2,5)" || fail "the last save: $(shown demo.zor)"
closed_from_menu || fail "the second window did not close after its save"
echo "1 passed, 0 failed"
