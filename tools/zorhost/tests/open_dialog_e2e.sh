#!/usr/bin/env bash
# End to end on a display (run under xvfb-run): zorhost's File > Open offers the method
# documents first. A person in "zorhost edit" opens the dialog in a folder that holds a text
# file and a method document, moves into its file list and takes the first file shown: the
# method document is opened (with every file shown the text file would come first). Runs on a
# private session bus, in a folder of its own; stops every process it started.
#
#   open_dialog_e2e.sh BUILD_DIR EXAMPLES_DIR
set -euo pipefail
build=$1 examples=$2

. "$(dirname "$0")/e2e_setup.sh"
display_session "$@"
edit_pid=""
stop_all() { stop_processes $edit_pid; }
trap stop_all EXIT
fail() {
  echo "FAILED: $*"
  [ -s "$work/edit.err" ] && { echo "== edit.err"; cat "$work/edit.err"; }
  exit 1
}
zorhost=$build/tools/zorhost/zorhost
setup_demo_document
# The folder the dialog opens in: a text file, whose name comes first, and a method document.
mkdir "$work/open"
echo "notes" >"$work/open/a notes.txt"
cp "$work/demo.zor" "$work/open/b method.zor"

cd "$work/open"
"$zorhost" edit "$work/demo.zor" >"$work/edit.out" 2>"$work/edit.err" &
edit_pid=$!
main=$(window_named '^zorhost - demo.zor$') || true
[ -n "$main" ] || fail "no window \"zorhost - demo.zor\""

# File > Open: the File menu of the menu bar, once it shows (a window more of zorhost's), then
# the item's mnemonic. A loaded machine can take a while to show either.
zorhost_windows() { xdotool search --onlyvisible --pid "$edit_pid" 2>/dev/null | sort; }
before=$(zorhost_windows)
menu_shown() { comm -13 <(echo "$before") <(zorhost_windows) | grep -q .; }
xdotool mousemove --window "$main" 18 10 click 1
for _ in $(seq 200); do menu_shown && break; sleep 0.1; done
menu_shown || fail "the File menu did not open"
xdotool key o
dialog=$(window_named '^Open a method document$') || true
[ -n "$dialog" ] || fail "no window \"Open a method document\""
# The list of files fills after the dialog shows: the keys go to it once its first row shows an
# entry (an icon and a name: many colours; an empty row has a few).
first_row_shown() {
  local colours
  colours=$("$build/tools/zorhost/screen_region" "$dialog" 100 60 440 22 2>/dev/null | sed -n 's/^colours=\([0-9]*\).*/\1/p')
  [ "${colours:-0}" -gt 20 ]
}
for _ in $(seq 200); do first_row_shown && break; sleep 0.1; done
first_row_shown || fail "the Open dialog's list showed no file"
# From the file name back into the list of files, onto its first entry, chosen, and opened.
xdotool windowfocus --sync "$dialog" key --delay 200 shift+Tab Home space Return
opened=$(window_named '^zorhost - b method.zor$') || true
[ -n "$opened" ] || fail "the first file the Open dialog showed was not the method document"
echo "the Open dialog showed the method document first"
