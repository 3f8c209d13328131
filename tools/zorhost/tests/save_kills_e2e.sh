#!/usr/bin/env bash
# End to end: "zorhost new DOCUMENT --template" over an existing document, killed again and again
# at random moments of its save, and once at each write, rename and sync it makes (strace): every
# time the document is the old method or the new one, whole, its streams byte for byte as a
# finished save writes them; the temporaries the killed saves left are gone after the next save. Runs on a
# private session bus, in a folder of its own.
#
#   save_kills_e2e.sh BUILD_DIR EXAMPLES_DIR
set -euo pipefail
build=$1 examples=$2

. "$(dirname "$0")/e2e_setup.sh"
private_session "$@"
zorhost=$build/tools/zorhost/zorhost
export DISPLAY='' WAYLAND_DISPLAY=''
fail() { echo "FAILED: $*"; exit 1; }
setup_method_folder_and_plugin || fail "zorhost register"

# The method's streams as another program reads them (gsf shares no code with ours); the
# directory's time stamps differ from save to save, the streams do not.
streams() { gsf cat "$doc" Zor/Data Zor/Text 2>&1 || true; }
# The two methods: the document alternates between them.
templates=("Demo Injection" "Two Injectors")
doc=$work/doc.zor
for i in 0 1; do
  "$zorhost" new "$doc" --template "${templates[$i]}" >/dev/null || fail "zorhost new ${templates[$i]}"
  streams >"$work/method$i.bin"
done
cmp -s "$work/method0.bin" "$work/method1.bin" && fail "the two templates make the same method"
current=1  # the method the document holds now

# What the document is after a save of method NEXT was ended: the old one, the new one, or a
# failure that says what is there.
check_document() {
  local next=$1 what=$2
  streams >"$work/streams.bin"
  if cmp -s "$work/streams.bin" "$work/method$current.bin"; then return 0; fi
  if cmp -s "$work/streams.bin" "$work/method$next.bin"; then current=$next; return 0; fi
  fail "$what: the document is neither the old method nor the new one ($(stat -c %s "$doc") bytes): $("$zorhost" show "$doc" 2>&1 | head -n 3)"
}

# How long a whole save takes here (the longest of three): the kills fall anywhere within it.
longest=0
for _ in 1 2 3; do
  start=$(date +%s%N)
  "$zorhost" new "$doc" --template "${templates[$((1 - current))]}" >/dev/null || fail "zorhost new doc.zor"
  took=$((($(date +%s%N) - start) / 1000000))
  [ "$took" -gt "$longest" ] && longest=$took
  check_document $((1 - current)) "a whole save"
done

RANDOM=2026
kills=0
for round in $(seq 1000); do
  [ "$kills" -ge 100 ] && break
  next=$((1 - current))
  "$zorhost" new "$doc" --template "${templates[$next]}" >/dev/null 2>&1 &
  pid=$!
  after=$((RANDOM % (longest + 1)))
  sleep "$(printf '%d.%03d' $((after / 1000)) $((after % 1000)))"
  # A save that ended before its kill says saves are quicker now than when measured (a machine
  # busy then): the later kills fall sooner.
  kill -KILL "$pid" 2>/dev/null || true
  status=0
  wait "$pid" 2>/dev/null || status=$?
  if [ "$status" -eq $((128 + 9)) ]; then
    kills=$((kills + 1))
  else
    longest=$((longest * 3 / 4 > 5 ? longest * 3 / 4 : 5))
  fi
  check_document "$next" "killed ${after} ms into save $round"
done
[ "$kills" -ge 100 ] || fail "only $kills of the saves were killed"

# At each write, rename and sync: the n-th such call of the save ends it.
if strace -qq -o /dev/null true 2>/dev/null; then
  for calls in write fsync rename,renameat,renameat2; do
    for n in $(seq 400); do
      next=$((1 - current))
      code=0
      # (LeakSanitizer cannot run under a tracer: a sanitizer build leaves its leak check off here.)
      ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
        strace -f -qq -o /dev/null -e trace="$calls" -e inject="$calls:signal=KILL:when=$n" \
        "$zorhost" new "$doc" --template "${templates[$next]}" >/dev/null 2>&1 || code=$?
      check_document "$next" "killed at call $n of $calls"
      [ "$code" = 0 ] && break
      [ "$code" = 137 ] || fail "zorhost new under strace exited with $code"
    done
  done
else
  echo "SKIPPED: the kills at each call: strace cannot trace here"
fi

# The next save clears what the killed ones left beside the document.
"$zorhost" new "$doc" --template "${templates[$((1 - current))]}" >/dev/null || fail "the last save"
left=$(find "$work" -maxdepth 1 -name 'doc.zor?*' | wc -l)
[ "$left" = 0 ] || fail "the killed saves left $left files beside the document: $(ls "$work")"
echo "1 passed, 0 failed ($kills kills at random moments)"
