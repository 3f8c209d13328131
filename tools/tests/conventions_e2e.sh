#!/usr/bin/env bash
# End to end: the command-line conventions every program of the system keeps, each program run
# as a person types it. "--version" prints the program's name and the project's version; a bad
# command line exits 2 with one line that starts with the program's name, names what is wrong
# and points to --help (not the whole usage); the help itself still exits 0.
#
#   conventions_e2e.sh BUILD_DIR EXAMPLES_DIR VERSION
set -euo pipefail
build=$1 examples=$2 version=$3

. "$(dirname "$0")/../zorhost/tests/e2e_setup.sh"
. "$(dirname "$0")/checks.sh"
export LC_ALL=C.UTF-8
private_session "$@"
stop_all() { stop_processes; }
trap stop_all EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

declare -A path=(
  [Zorrun]=$build/driver/zorrun/Zorrun [zorctl]=$build/tools/zorctl/zorctl [zorreg]=$build/tools/zorreg/zorreg
  [zorhost]=$build/tools/zorhost/zorhost [zorsim]=$build/tools/zorsim/zorsim)


# A refused command line: exit 2, one line on standard error beginning "NAME: " and holding the
# text, then at most a line pointing to --help; nothing on standard output.
#   expect_bad_line NAME TEXT ARGUMENTS...
expect_bad_line() {
  local name=$1 text=$2
  shift 2
  run "${path[$name]}" "$@"
  local shown="$name $*"
  [ "$code" = 2 ] || fail "$shown: exit code $code, not 2: $(cat "$work/err")"
  head -n 1 "$work/err" | grep -q "^$name: " || fail "$shown: the message does not start with \"$name: \": $(cat "$work/err")"
  head -n 1 "$work/err" | grep -qF -- "$text" || fail "$shown: the message does not say \"$text\": $(cat "$work/err")"
  grep -qF -- "--help" "$work/err" || fail "$shown: no hint to --help: $(cat "$work/err")"
  [ "$(wc -l <"$work/err")" -le 2 ] || fail "$shown: more than a line and a hint: $(cat "$work/err")"
  [ ! -s "$work/out" ] || fail "$shown: wrote to standard output: $(cat "$work/out")"
}

for name in Zorrun zorctl zorreg zorhost zorsim; do
  # --version: the name and the project's version, nothing else, before any settings store.
  run "${path[$name]}" --version
  [ "$code" = 0 ] || fail "$name --version: exit code $code: $(cat "$work/err")"
  [ "$(cat "$work/out")" = "$name $version" ] || fail "$name --version printed: $(cat "$work/out")"
  [ ! -s "$work/err" ] || fail "$name --version complained: $(cat "$work/err")"
  # --help still prints the usage and exits 0.
  run "${path[$name]}" --help
  [ "$code" = 0 ] || fail "$name --help: exit code $code: $(cat "$work/err")"
  grep -qi "usage" "$work/out" || fail "$name --help printed no usage: $(cat "$work/out")"
  # An unknown option is named as unknown (Zorrun's switches are arguments of a COM server).
  if [ "$name" = Zorrun ]; then unknown="unknown argument --bogus"; else unknown="unknown option --bogus"; fi
  expect_bad_line "$name" "$unknown" --bogus
done
[ ! -e "$ZOR_REGISTRY" ] || fail "--version, --help or a bad option made a settings store"

# Nothing at all where a command is needed.
expect_bad_line zorctl "no command"
expect_bad_line zorreg "no command"
expect_bad_line zorhost "no command"

# An option the command does not take, and one that is unknown: named, not "needs a value".
expect_bad_line zorctl "status takes no option --bogus" status --bogus
expect_bad_line zorctl "status takes no option --volume" status --volume 1
expect_bad_line zorctl "unknown command frobnicate" frobnicate
expect_bad_line zorctl "--volume needs a value" run a.zor Tray2:5 --volume
# zorreg's syntax errors are bad command lines too.
expect_bad_line zorreg "unknown command 'frobnicate'" frobnicate 'HKCU\K'
expect_bad_line zorreg "needs a key" query
expect_bad_line zorreg "not a switch of query" query 'HKCU\K' /f
expect_bad_line zorreg "unsupported type 'REG_QWORD'" add 'HKCU\K' /v x /t REG_QWORD /d 1
# zorhost: unknown commands, wrong counts of words, options where they do not belong.
expect_bad_line zorhost "unknown command frobnicate" frobnicate
expect_bad_line zorhost "vial takes" vial
expect_bad_line zorhost "--template" show a.zor --template X
expect_bad_line zorhost "new needs --template" new a.zor
expect_bad_line zorhost "--answer takes yes, no, ok or cancel" trays --answer perhaps
expect_bad_line zorhost "limits takes a volume in microlitres, not abc" limits abc
expect_bad_line zorhost "command takes a command number, not abc" command abc
# strtod takes these as whole numbers; read as an id they would run menu command 1 or 0.
expect_bad_line zorhost "command takes a command number, not 1e3" command 1e3
expect_bad_line zorhost "command takes a command number, not 99999999999999999999" command 99999999999999999999
# zorsim and Zorrun.
expect_bad_line zorsim "--baud takes 9600 or 38400" --baud 1200
expect_bad_line zorsim "unexpected argument" stray
expect_bad_line Zorrun "unknown argument stray" stray
[ ! -e "$ZOR_REGISTRY" ] || fail "a bad command line made a settings store"

# What fails on a sound command line is no bad command line: exit 1, the program named.
run "${path[zorsim]}" --tell "$work/no-such-socket" status
[ "$code" = 1 ] || fail "zorsim --tell without a zorsim: exit code $code, not 1: $(cat "$work/err")"
grep -q "^zorsim: " "$work/err" || fail "zorsim --tell without a zorsim: $(cat "$work/err")"
run "${path[zorsim]}" --check-config "$work/no-such.pol"
[ "$code" = 1 ] || fail "zorsim --check-config of a missing file: exit code $code, not 1: $(cat "$work/err")"
grep -q "^zorsim: cannot read" "$work/err" || fail "zorsim --check-config of a missing file: $(cat "$work/err")"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "1 passed, 0 failed"
