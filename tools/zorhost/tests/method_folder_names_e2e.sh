#!/usr/bin/env bash
# End to end through zorhost and real files: a method folder and templates named beyond ASCII.
# The settings hold the folder "Méthodes" (set with zorreg, as the configuration dialog stores
# it): the editor finds its templates and macros there, as Zorrun does. A template "Méthode.PME"
# is offered and loads under its name. Runs on a private session bus, in a folder of its own.
#
#   method_folder_names_e2e.sh BUILD_DIR EXAMPLES_DIR
set -euo pipefail
build=$1 examples=$2

. "$(dirname "$0")/e2e_setup.sh"
# Texts and file names in UTF-8.
export LC_ALL=C.UTF-8
private_session "$@"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
zorhost=$build/tools/zorhost/zorhost
bounded() { timeout -k 5 20 "$zorhost" "$@"; }

folder=$work/Méthodes
mkdir -p "$folder"
cp "$examples"/macros/*.pma "$examples"/*.PME "$folder/"
cp "$examples/zor_config.pol" "$folder/latest_zor.pol"
cp "$examples/Demo Injection.PME" "$folder/Méthode.PME"
key='HKCU\SOFTWARE\Hox\Zor\Task Weaver\1'
"$build/tools/zorreg/zorreg" add "$key" /v "Method Folder" /d "$folder" /f >/dev/null || fail "zorreg add"
"$build/tools/zorreg/zorreg" add "$key" /v "Port" /t REG_DWORD /d 1 /f >/dev/null
bounded register >/dev/null || fail "zorhost register"
# The setting as every reader sees it: the folder's own name.
"$build/tools/zorreg/zorreg" query "$key" /v "Method Folder" | grep -qF "$folder" \
  || fail "zorreg reads another folder: $("$build/tools/zorreg/zorreg" query "$key" /v "Method Folder")"

# The editor offers the templates of the folder and takes their steps.
bounded new "$work/demo.zor" --template "Demo Injection" >"$work/new-demo.txt" 2>&1 \
  || fail "new from Demo Injection in Méthodes: $(cat "$work/new-demo.txt")"
bounded show "$work/demo.zor" >"$work/show-demo.txt" 2>&1 || fail "show demo.zor: $(cat "$work/show-demo.txt")"
grep -q "^Rinse Needle(" "$work/show-demo.txt" || fail "demo.zor holds no step: $(cat "$work/show-demo.txt")"

# A template named with an accented letter: offered and loaded under its own name.
bounded new "$work/méthode.zor" --template "Méthode" >"$work/new-accented.txt" 2>&1 \
  || fail "new from Méthode: $(cat "$work/new-accented.txt")"
bounded show "$work/méthode.zor" >"$work/show-accented.txt" 2>&1 || true
grep -qx "template: Méthode" "$work/show-accented.txt" || fail "méthode.zor: $(cat "$work/show-accented.txt")"
grep -q "^Rinse Needle(" "$work/show-accented.txt" || fail "méthode.zor holds no step: $(cat "$work/show-accented.txt")"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "1 passed, 0 failed"
