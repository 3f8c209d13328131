#!/usr/bin/env bash
# Runs a command under a virtual X server of its own and ends the server after it:
#
#   on_virtual_display.sh WIDTHxHEIGHTxDEPTH COMMAND [ARGUMENT...]
#
# The server picks a free display number itself and writes it to us (-displayfd). xvfb-run -a
# chooses the number from the lock files before the server starts, so on-screen tests started
# together could pick the same one: one server failed and its test could not open the display.
# The server does not reset when its last client leaves (-noreset): a test's short searches
# (xdotool) come and go, and a program connecting while the server reset was refused.
set -uo pipefail
if [ $# -lt 2 ]; then
  echo "usage: on_virtual_display.sh WIDTHxHEIGHTxDEPTH COMMAND [ARGUMENT...]" >&2
  exit 2
fi
screen=$1
shift

scratch=$(mktemp -d "${TMPDIR:-/tmp}/on-display.XXXXXX") || exit 1
mkfifo "$scratch/number"
server=
stop() {
  if [ -n "$server" ]; then
    kill -TERM "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$scratch"
}
trap stop EXIT
trap 'exit 130' INT TERM

Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$scratch/number" 2>"$scratch/server.log" &
server=$!
# The number arrives once the server listens; an empty read means the server ended first.
number=$(timeout 60 head -n 1 "$scratch/number")
if [ -z "$number" ]; then
  echo "on_virtual_display.sh: the virtual X server did not start:" >&2
  cat "$scratch/server.log" >&2
  exit 1
fi
DISPLAY=":$number" "$@"
