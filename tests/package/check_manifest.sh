#!/usr/bin/env bash
# The export manifest that ships with the library (exports.json) is consistent in itself
# and names exactly what the built library exports: read without running anything, so it
# is checked on every host.
#
#   check_manifest.sh CMAKE MANIFEST linux|windows TOOL LIBRARY    (TOOL: nm, or objdump)
set -euo pipefail

if [ $# -ne 5 ]; then
  echo "usage: $0 CMAKE MANIFEST linux|windows TOOL LIBRARY" >&2
  exit 2
fi
cmake=$1 manifest=$2 kind=$3 tool=$4 lib=$5
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/check.sh
source "$here/../support/check.sh"

"$cmake" -DMANIFEST="$manifest" -DPLATFORM="$kind" -DOUT="$work/names.txt" -P "$here/manifest_names.cmake" ||
  fail "the manifest is not consistent in itself"
[ $status -eq 0 ] && { bash "$here/../boundary/check_exports.sh" "$kind" "$tool" "$lib" "$work/names.txt" ||
  fail "the library's exports differ from the manifest"; }
[ $status -eq 0 ] && echo "the export manifest names exactly what the library exports"
exit $status
