#!/usr/bin/env bash
# Checks the built library and the public header against the hand-written interface table
# (tests/support/abi.txt), not against the export list they are made from:
#   - the header declares exactly the table's functions, each with the table's convention
#     and argument bytes (8 per double, 4 per address);
#   - the library exports exactly the table's names: on Windows both names of every stdcall
#     function, name@bytes with the table's bytes; on Linux the plain names.
#
#   check_abi.sh linux|windows TOOL LIBRARY HEADER TABLE    (TOOL: nm, or objdump)
set -euo pipefail

if [ $# -ne 5 ]; then
  echo "usage: $0 linux|windows TOOL LIBRARY HEADER TABLE" >&2
  exit 2
fi
kind=$1 tool=$2 lib=$3 header=$4 table=$5
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/check.sh
source "$(dirname "$0")/../support/check.sh"

# The table's rows: name convention bytes.
grep -v '^[[:space:]]*\(#\|$\)' "$table" | awk '{ print $1, $2, $3 }' >"$work/rows"
[ "$(wc -l <"$work/rows")" -gt 0 ] || fail "the table $table is empty"

# Each declaration of the header as name convention bytes, from its parameter list.
grep '^COLLIDE3D_API ' "$header" | sed -E 's/^COLLIDE3D_API [a-z0-9_]+ COLLIDE3D_([A-Z]+) ([A-Za-z0-9_]+)\((.*)\);$/\2 \1 \3/' |
  awk '{
    name = $1; conv = tolower($2); $1 = ""; $2 = ""; params = $0
    bytes = 0
    if (params !~ /^[[:space:]]*void[[:space:]]*$/) {
      n = split(params, p, ",")
      for (k = 1; k <= n; k++) bytes += (p[k] ~ /\*/) ? 4 : 8
    }
    print name, conv, bytes
  }' | sort >"$work/header"
awk '$1 !~ /@/' "$work/rows" | sort >"$work/plain"
if ! diff -u --label table --label header "$work/plain" "$work/header" >"$work/diff"; then
  fail "the header's declarations differ from the table ('-' table, '+' header):"
  cat "$work/diff"
fi

# Within the table: a decorated name for every stdcall function, with its own bytes.
awk '$2 == "stdcall" && $1 !~ /@/ { print $1 "@" $3 }' "$work/rows" | sort >"$work/want-decorated"
awk '$1 ~ /@/ { print $1 }' "$work/rows" | sort >"$work/decorated"
cmp -s "$work/want-decorated" "$work/decorated" || fail "the table's decorated names do not match its stdcall rows"

if [ "$kind" = windows ]; then
  awk '{ print $1 }' "$work/rows" >"$work/names"
else
  awk '$1 !~ /@/ { print $1 }' "$work/rows" >"$work/names"
fi
bash "$here/check_exports.sh" "$kind" "$tool" "$lib" "$work/names" || fail "the library's exports differ from the table"
[ $status -eq 0 ] && echo "the header and the library match the interface table"
exit $status
