#!/usr/bin/env bash
# The C host program of examples/ loads the built library by file name and prints exactly
# the output that the README shows under "<!-- output of examples/host.c -->".
#
#   check_example.sh EMULATOR PROGRAM LIBRARY README    EMULATOR may be ""
set -euo pipefail

if [ $# -ne 4 ]; then
  echo "usage: $0 EMULATOR PROGRAM LIBRARY README" >&2
  exit 2
fi
emulator=$1 program=$2 library=$3 readme=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

awk '/^<!-- output of examples\/host.c -->/ { mark = 1; next }
     mark && /^```/ { if (inside) exit; inside = 1; next }
     inside { print }' "$readme" > "$work/expected"
[ -s "$work/expected" ] || { echo "FAIL: $readme shows no output of examples/host.c"; exit 1; }

# Output to files, not a pipe: a wine server started by the run would keep a pipe open.
rc=0
# shellcheck disable=SC2086  # the emulator is a command, or nothing
$emulator "$program" "$library" > "$work/out" 2> "$work/err" < /dev/null || rc=$?
if [ $rc -eq 77 ] && grep -q '^collide3d: skipped:' "$work/err"; then
  cat "$work/err"  # a 32-bit program on a host that runs none
  exit 77
fi
if [ $rc -ne 0 ]; then
  echo "FAIL: the program exited $rc:"
  cat "$work/err"
  exit 1
fi
tr -d '\r' < "$work/out" > "$work/got"
if ! diff -u "$work/expected" "$work/got"; then
  echo "FAIL: the program's output differs from the README's (- README, + program)"
  exit 1
fi
echo "examples/host.c prints what the README shows"
