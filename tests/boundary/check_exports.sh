#!/usr/bin/env bash
# Checks that a built library exports exactly the names the export list gives it, and
# on Windows that it depends only on the system's own DLLs.
#
#   check_exports.sh linux   NM      libcollide3d.so EXPECTED_NAMES
#   check_exports.sh windows OBJDUMP collide3d.dll   EXPECTED_NAMES
#
# Prints what differs and exits non-zero on any difference.
set -euo pipefail

if [ $# -ne 4 ]; then
  echo "usage: $0 linux|windows TOOL LIBRARY EXPECTED_NAMES" >&2
  exit 2
fi
kind=$1 tool=$2 lib=$3 expected=$4

# shellcheck source=../support/check.sh
source "$(dirname "$0")/../support/check.sh"

sort "$expected" > "$work/expected"
if [ ! -s "$work/expected" ]; then
  fail "the expected name list $expected is empty"
fi
if [ -n "$(uniq -d "$work/expected")" ]; then
  fail "names listed twice in $expected: $(uniq -d "$work/expected" | tr '\n' ' ')"
fi

compare_names() {  # $1: file of the names the library exports, one a line
  sort "$1" > "$work/actual"
  if ! diff -u --label expected --label exported "$work/expected" "$work/actual" > "$work/diff"; then
    fail "the exported names differ from the list ('-' missing, '+' not in the list):"
    cat "$work/diff"
  fi
}

case $kind in
  linux)
    # Every defined dynamic symbol: an address, a type letter, a name.
    "$tool" -D --defined-only "$lib" > "$work/nm"
    awk 'NF != 3 || $2 != "T"' "$work/nm" > "$work/other"
    if [ -s "$work/other" ]; then
      fail "defined dynamic symbols that are not exported functions:"
      cat "$work/other"
    fi
    awk 'NF == 3 { print $3 }' "$work/nm" > "$work/names"
    compare_names "$work/names"
    ;;
  windows)
    "$tool" -p "$lib" > "$work/dump"
    # The export name table: the lines after its heading, up to the next blank line.
    awk '/^\[Ordinal\/Name Pointer\] Table/ { on = 1; next }
         on && /^[[:space:]]*$/ { on = 0 }
         on { sub(/^[[:space:]]*\[[[:space:]]*[0-9]+\][[:space:]]*/, ""); print }' "$work/dump" > "$work/names"
    compare_names "$work/names"

    # No function reachable only by ordinal, and no export forwarded to another DLL.
    addresses=$(awk '/Export Address Table[[:space:]]+[0-9a-fA-F]+$/ { print $NF; exit }' "$work/dump")
    names=$(awk '/\[Name Pointer\/Ordinal\] Table[[:space:]]+[0-9a-fA-F]+$/ { print $NF; exit }' "$work/dump")
    if [ -z "$addresses" ] || [ -z "$names" ] || [ $((16#$addresses)) -ne $((16#$names)) ]; then
      fail "export address table has ${addresses:-?} entries for ${names:-?} names"
    fi
    if grep -q 'Forwarder RVA' "$work/dump"; then
      fail "forwarded exports:"
      grep 'Forwarder RVA' "$work/dump"
    fi

    # The name the DLL gives itself, and the file's own name.
    internal=$(awk '$1 == "Name" && NF == 3 { print $3; exit }' "$work/dump")
    [ "$internal" = collide3d.dll ] || fail "the export table names the DLL '$internal', not collide3d.dll"
    [ "$(basename "$lib")" = collide3d.dll ] || fail "the DLL file is named $(basename "$lib"), not collide3d.dll"

    # Imports: the system's own DLLs only, so the DLL runs on a bare Windows.
    awk '/DLL Name:/ { print $3 }' "$work/dump" > "$work/imports"
    if [ ! -s "$work/imports" ]; then
      fail "no import table found"
    fi
    while read -r dll; do
      case "${dll,,}" in
        kernel32.dll | msvcrt.dll | api-ms-win-*.dll) ;;
        *) fail "imports $dll, which is not a system DLL" ;;
      esac
    done < "$work/imports"
    ;;
  *)
    echo "unknown kind '$kind'" >&2
    exit 2
    ;;
esac

if [ $status -eq 0 ]; then
  echo "exports of $(basename "$lib"): $(wc -l < "$work/expected") names, as listed"
fi
exit $status
