#!/usr/bin/env bash
# USAGE.txt, as installed or unpacked, is right about the tree it lies in: the place it
# gives for PREFIX is TOP, every PREFIX/... file it names is there, and its pkg-config
# lines, run word for word (PREFIX replaced, app.c the consumer program), build a program
# that then starts without LD_LIBRARY_PATH and gives the right answers.
#
#   check_usage.sh USAGE_FILE TOP CONSUMER_C C_COMPILER WORK_DIR
#
# Prints each fault and exits non-zero when there is any.
set -uo pipefail

if [ $# -ne 5 ]; then
  echo "usage: $0 USAGE_FILE TOP CONSUMER_C C_COMPILER WORK_DIR" >&2
  exit 2
fi
usage=$1 top=$2 consumer=$3 compiler=$4 work=$5
status=0
fail() {
  echo "FAIL: USAGE.txt: $*"
  status=1
}

# "PREFIX below stands for the directory that holds this file", or "..., UP from the
# directory of this file".
here=$(cd "$(dirname "$usage")" && pwd -P)
line=$(grep -m1 'PREFIX below stands for' "$usage")
if [[ $line == *"the directory that holds this file"* ]]; then
  prefix=$here
elif [[ $line =~ ,\ ([./]+)\ from\ the\ directory\ of\ this\ file ]]; then
  prefix=$(cd "$here/${BASH_REMATCH[1]}" && pwd -P)
else
  echo "FAIL: USAGE.txt does not say where PREFIX is: '$line'"
  exit 1
fi
[ "$prefix" = "$(cd "$top" && pwd -P)" ] || fail "PREFIX is given as $prefix, not $top"

# Every file it names.
names=$(grep -o 'PREFIX/[^ ,)]*' "$usage" | grep -v '^PREFIX/$' | sort -u)
[ -n "$names" ] || fail "names no file under PREFIX"
for name in $names; do
  [ -e "$prefix/${name#PREFIX/}" ] || fail "names $name, which is not there"
done

# The pkg-config lines: the export and the compile command after it.
pc=$(grep -A1 '^  pkg-config:' "$usage" | sed 's/^  pkg-config: *//; s/^ *//')
if [ -n "$pc" ]; then
  [ "$(printf '%s\n' "$pc" | wc -l)" -eq 2 ] || fail "the pkg-config lines are not an export and a command: $pc"
  rm -rf "$work"
  mkdir -p "$work/none"
  cp "$consumer" "$work/app.c"
  script=${pc//PREFIX/$prefix}
  # The file's own command, word for word, with this build's compiler for cc; only PREFIX is
  # searched, so nothing outside the tree can make it pass.
  if (cd "$work" && cc() { command "$compiler" "$@"; } && export PKG_CONFIG_LIBDIR="$work/none" && eval "$script") \
       >"$work/build.log" 2>&1; then
    (cd "$work" && env -u LD_LIBRARY_PATH ./a.out) ||
      fail "the program built by its pkg-config lines does not start or gives wrong answers"
  else
    cat "$work/build.log"
    fail "its pkg-config lines do not build the program: $script"
  fi
fi
exit $status
