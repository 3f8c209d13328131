#!/usr/bin/env bash
# End to end on a display (run under xvfb-run): what a person types into "Method Description"
# is what the document keeps. The description keeps Windows-1252, so Russian and Japanese
# letters typed into it are refused at once, with a note at the field saying so: the field never
# shows them, and the saved document holds no "?" for them. Accented Latin letters are taken and
# kept. Runs on a private session bus, in a folder of its own; stops every process it started.
#
#   description_text_e2e.sh BUILD_DIR EXAMPLES_DIR
set -euo pipefail
build=$1 examples=$2
. "$(dirname "$0")/e2e_setup.sh"
display_session "$@"
zorhost=$build/tools/zorhost/zorhost
setup_demo_document
edit_document demo.zor

description() { gsf cat "$work/demo.zor" Zor/Text 2>/dev/null | iconv -f UTF-16LE -t UTF-8 | tr -d '\r'; }
first=$(description | tail -n 1)
# The note at the field, by the text of its window.
note_shown() { xdotool search --onlyvisible --name "Windows-1252" >/dev/null 2>&1; }
# The description as the screen shows it, with the focus (and so the caret) on the step list and
# no note in front of it.
described_region() {
  click_editor 60 219
  for _ in $(seq 200); do note_shown || break; sleep 0.1; done
  sleep 0.3
  editor_region 16 68 201 65
}

before=$(described_region)
# Russian and Japanese letters typed at the end of the description.
click_editor 100 120
sleep 0.3
xdotool key ctrl+End
# (Typed again while no note shows: xdotool types these letters through a key it maps for a
# moment, which a busy program may read once the map is back; see below.)
for _ in 1 2 3 4 5; do
  xdotool type "Проба方法"
  for _ in $(seq 30); do note_shown && break; sleep 0.1; done
  note_shown && break
done
note_shown || fail "typing letters the description cannot keep showed no note"
after=$(described_region)
[ "$after" = "$before" ] || fail "the description shows letters it does not keep ($before, then $after)"

# Accented Latin letters are taken; the document keeps exactly what the field shows. "é" gets a
# key of its own first (the server keeps its map between clients), so xdotool types it through
# that key and not through one it maps for a moment.
xmodmap -e "keycode 248 = eacute Eacute" || fail "xmodmap could not map a key to é"
click_editor 100 120
sleep 0.3
xdotool key ctrl+End
# xdotool types "é", which the display's keyboard map lacks, through a key it maps for a moment;
# a busy program may read that key once the map is back, and the letter is lost on the way. The
# letter is typed again until the saved description holds it: a field that refused it would
# never save it.
xdotool type " M"
for _ in 1 2 3 4 5; do
  xdotool type "é"
  xdotool key ctrl+s
  for _ in $(seq 30); do description | grep -q "Mé\$" && break; sleep 0.1; done
  description | grep -q "Mé\$" && break
done
xdotool type "thode"
xdotool key ctrl+s
for _ in $(seq 100); do description | grep -q "Méthode" && break; sleep 0.1; done
[ "$(description | tail -n 1)" = "$first Méthode" ] || fail "the description saved: $(description | cat -A)"
closed_from_menu || fail "File > Close did not end zorhost edit"
echo "1 passed, 0 failed"
