#!/usr/bin/env bash
# Runs the examples of the reference documentation through collide3d-run and checks that
# every result the page shows is what the library answers.
#
#   check_reference.sh DOC RUNNER LIBRARY [EMULATOR]
#
# The examples are the lines of the page's ```calls blocks, taken in page order as one
# session from a freshly loaded library. Each line is a call as collide3d-run reads it,
# then " -> " and the result it prints; after the result the line may show some of what
# the runner prints for address arguments (v=[x y z], coplanar=[n]), and a "#" comment.
# Blanks are not significant. Exits non-zero, naming each line that differs.
set -euo pipefail

if [ $# -lt 3 ] || [ $# -gt 4 ]; then
  echo "usage: $0 DOC RUNNER LIBRARY [EMULATOR]" >&2
  exit 2
fi
doc=$1 runner=$2 library=$3 emulator=${4:-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

squeeze() { sed -e 's/[[:space:]][[:space:]]*/ /g' -e 's/^ //' -e 's/ $//'; }

# The example lines, without comments, with their line numbers in the page.
awk '/^```calls[[:space:]]*$/ { on = 1; next }
     on && /^```/ { on = 0; next }
     on { line = $0; sub(/#.*/, "", line); if (line ~ /[^[:space:]]/) print NR "\t" line }' "$doc" > "$work/examples"
if [ ! -s "$work/examples" ]; then
  echo "FAIL: no examples in $doc"
  exit 1
fi
cut -f1 "$work/examples" > "$work/lines"
cut -f2- "$work/examples" | squeeze > "$work/shown"

status=0
if grep -vn ' -> ' "$work/shown" > "$work/no-result"; then
  while IFS=: read -r k _; do
    echo "FAIL: $(basename "$doc"):$(sed -n "${k}p" "$work/lines"): an example without ' -> result'"
  done < "$work/no-result"
  exit 1
fi
sed 's/ -> .*//' "$work/shown" > "$work/script.calls"

# Output to a file, not a pipe: a wine server started by the run would keep a pipe open.
# shellcheck disable=SC2086  # the emulator may be a command with arguments, or nothing
rc=0
$emulator "$runner" "$library" "$work/script.calls" > "$work/out" 2> "$work/err" || rc=$?
if [ $rc -eq 77 ] && grep -q '^collide3d: skipped:' "$work/err"; then
  cat "$work/err"  # the runner cannot be started on this host
  exit 77
fi
if [ $rc -ne 0 ]; then
  echo "FAIL: collide3d-run stopped:"
  cat "$work/err"
  status=1
fi
tr -d '\r' < "$work/out" | squeeze > "$work/answered"

k=0
while IFS= read -r shown; do
  k=$((k + 1))
  answered=$(sed -n "${k}p" "$work/answered")
  where="$(basename "$doc"):$(sed -n "${k}p" "$work/lines")"
  s_call=${shown%% -> *} s_rest=${shown#* -> }
  a_call=${answered%% -> *} a_rest=${answered#* -> }
  # The result itself, then each address argument the page shows.
  ok=1
  [ "$s_call" = "$a_call" ] && [ "${s_rest%% *}" = "${a_rest%% *}" ] || ok=0
  while IFS= read -r group; do
    [ -z "$group" ] || [[ " $a_rest " == *" $group"* ]] || ok=0
  done < <(grep -oE '[A-Za-z0-9_]+=\[[^]]*\]' <<< "$s_rest" || true)
  if [ $ok -eq 0 ]; then
    echo "FAIL: $where: the page shows"
    echo "    $shown"
    echo "  the library answers"
    echo "    ${answered:-(nothing)}"
    status=1
  fi
done < "$work/shown"

if [ $status -eq 0 ]; then
  echo "all $k example calls of $(basename "$doc") answer as shown"
fi
exit $status
