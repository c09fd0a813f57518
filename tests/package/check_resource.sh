#!/usr/bin/env bash
# Checks the version resource of a Windows DLL: the resource directory holds a version
# entry, its fixed part carries the project version as numbers, and its strings name the
# product, the file and the version.
#
#   check_resource.sh OBJDUMP DLL VERSION
#
# Prints what is wrong and exits non-zero on any fault.
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 OBJDUMP DLL VERSION" >&2
  exit 2
fi
objdump=$1 dll=$2 version=$3
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

# The resource directory's top level lists resource types; 0x10 is RT_VERSION.
if ! "$objdump" -p "$dll" | awk '/^The .rsrc Resource Directory section:/ { on = 1; next }
                                 on && /Type Table/ { top = 1; next }
                                 on && top && /Entry: ID: 0x000010,/ { found = 1 }
                                 on && top && /Name Table/ { top = 0 }
                                 END { exit !found }'; then
  fail "no version entry in the resource directory of $dll"
fi

# VS_FIXEDFILEINFO: the signature 0xFEEF04BD, the structure version, then the file version
# as two 32-bit words, major << 16 | minor and patch << 16 | build.
IFS=. read -r major minor patch <<< "$version"
offset=$(LC_ALL=C grep -obUaP '\xbd\x04\xef\xfe' "$dll" | head -n 1 | cut -d: -f1 || true)
if [ -z "$offset" ]; then
  fail "no fixed version information in $dll"
else
  # Little-endian 16-bit halves: minor, major, build, patch; then the same for the product.
  read -r -a words <<< "$(od -A n -t u2 -j $((offset + 8)) -N 16 "$dll")"
  want=("$minor" "$major" 0 "$patch" "$minor" "$major" 0 "$patch")
  if [ "${words[*]}" != "${want[*]}" ]; then
    fail "fixed file and product versions are (minor major build patch) ${words[*]}, expected ${want[*]}"
  fi
fi

# The version strings are UTF-16; each key is followed by its value.
texts=$(mktemp)
trap 'rm -f "$texts"' EXIT
strings -a -el "$dll" > "$texts"
value_of() { awk -v key="$1" 'found { print; exit } $0 == key { found = 1 }' "$texts"; }
check_value() {
  local got
  got=$(value_of "$1")
  [ "$got" = "$2" ] || fail "$1 is '$got', expected '$2'"
}
check_value ProductName collide3d
check_value OriginalFilename collide3d.dll
check_value FileVersion "$version"
check_value ProductVersion "$version"
[ -n "$(value_of FileDescription)" ] || fail "no FileDescription"

if [ $status -eq 0 ]; then
  echo "$(basename "$dll") carries version $version in its resource"
fi
exit $status
