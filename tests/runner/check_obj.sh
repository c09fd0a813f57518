#!/usr/bin/env bash
# collide3d-run --obj draws the last model query of a script as a Wavefront OBJ file: both
# models placed as the query placed them (a vertex of the turned model reads exactly as the
# library's own apply_rotation2 turns it), every triangle once, the touching ones in their
# own group and the crossing segments as lines when the answer is 1; nothing touching when
# the answer is 0. A shape query draws its one model, its contacts and the shape's path.
#
#   check_obj.sh EMULATOR RUNNER LIBRARY MESHES_DIR     EMULATOR may be ""
set -uo pipefail

if [ $# -ne 4 ]; then
  echo "usage: $0 EMULATOR RUNNER LIBRARY MESHES_DIR" >&2
  exit 2
fi
emulator=$1 runner=$2 library=$3 meshes=$4
# shellcheck source=../support/check.sh
source "$(dirname "$0")/../support/check.sh"

# Runs a script with --obj; output to files, not a pipe, for wine's server.
draw() {
  local rc=0
  # shellcheck disable=SC2086  # the emulator is a command, or nothing
  $emulator "$runner" --obj "$work/$1.obj" "$library" "$meshes/$1.calls" >"$work/$1.out" 2>"$work/$1.err" </dev/null || rc=$?
  if [ $rc -eq 77 ] && grep -q '^collide3d: skipped:' "$work/$1.err"; then
    cat "$work/$1.err"  # a 32-bit runner on a host that runs none
    exit 77
  fi
  [ $rc -eq 0 ] || { fail "$1.calls: the runner exited $rc: $(cat "$work/$1.err")"; return 1; }
  tr -d '\r' <"$work/$1.out" >"$work/$1.txt"
  tr -d '\r' <"$work/$1.obj" >"$work/$1.o"
}

# Faces of the group named $2 in OBJ file $1.
faces_in() { awk -v g="$2" '/^g / { cur = $2 } /^f / && cur == g { n++ } END { print n + 0 }' "$1"; }

if draw picture; then
  obj=$work/picture.o
  grep -q '^model_check_collision .* -> 1$' "$work/picture.txt" || fail "the query of picture.calls did not answer 1"
  grep -q '^# collide3d-run: model_check_collision 0 0.5 0 -1 1 0 0 0 -> 1$' "$obj" || fail "the file does not name the query and its answer"
  [ "$(grep -c '^f ' "$obj")" -eq 11 ] || fail "expected the 3 + 8 triangles once each, got $(grep -c '^f ' "$obj") faces"
  # Every triangle of the square meets the wall; only some of the tent's meet the square.
  [ "$(faces_in "$obj" first_model_0)" -eq 0 ] || fail "a triangle of the square is not among the touching ones"
  [ "$(faces_in "$obj" second_model_1)" -gt 0 ] || fail "every triangle of the tent is taken for touching"
  [ "$(faces_in "$obj" touching)" -gt 3 ] || fail "'touching' holds only $(faces_in "$obj" touching) triangles"
  [ "$(grep -c '^l ' "$obj")" -gt 0 ] || fail "no crossing segment"
  # The ridge end of the tent, turned by the library's apply_rotation2 and placed at the origin.
  turned=$(sed -n 's/^apply_rotation2 .* v=\[\([^]]*\)\].*/\1/p' "$work/picture.txt")
  [ -n "$turned" ] && grep -qx "v $turned" "$obj" || fail "no vertex at '$turned', where the library turns (0, 1, 1)"
  # Every index names a vertex of the file.
  nv=$(grep -c '^v ' "$obj")
  bad=$(awk -v nv="$nv" '/^[fl] / { for (k = 2; k <= NF; k++) if ($k < 1 || $k > nv) print }' "$obj")
  [ -z "$bad" ] || fail "indices beyond the $nv vertices: $bad"
fi

# The contact report draws what it reported: one crossing line per contact, at the
# contact's ends, and the pairs' triangles in "touching".
if draw contacts_picture; then
  obj=$work/contacts_picture.o
  n=$(sed -n 's/^model_collision_contacts .* -> \([0-9]*\)$/\1/p' "$work/contacts_picture.txt")
  [ -n "$n" ] && [ "$n" -gt 0 ] || fail "contacts_picture.calls: the report listed no contact"
  [ "$(grep -c '^l ' "$obj")" -eq "${n:-0}" ] || fail "contacts_picture.calls: $(grep -c '^l ' "$obj") lines for $n contacts"
  [ "$(faces_in "$obj" first_model_0)" -eq 0 ] || fail "contacts_picture.calls: a triangle of the square is not touching"
  [ "$(faces_in "$obj" touching)" -gt 3 ] || fail "contacts_picture.calls: 'touching' holds only $(faces_in "$obj" touching) triangles"
  # The lines' ends are the contacts' own points, after the models' vertices.
  nv=$(grep -c '^v ' "$obj")
  first=$(awk '/^l / { print $2; exit }' "$obj")
  [ "${first:-0}" -eq $((nv - 2 * n + 1)) ] || fail "contacts_picture.calls: the first line starts at vertex $first of $nv"
fi

# good.calls ends with a query that answers 0: the models drawn, nothing touching.
if draw good; then
  obj=$work/good.o
  grep -q ' -> 0$' <(grep '^# collide3d-run:' "$obj") || fail "good.calls: the file does not show the last query's answer 0"
  [ "$(faces_in "$obj" touching)" -eq 0 ] || fail "good.calls: triangles in 'touching' for an answer of 0"
  [ "$(grep -c '^f ' "$obj")" -eq 11 ] || fail "good.calls: expected 11 faces, got $(grep -c '^f ' "$obj")"
fi
# A shape query: the model, the triangle of its contact in "touching", and as lines the
# ball where it starts and where the cast leaves it, its centre's path and the contact's
# normal, r long from the contact point to the centre at contact.
if draw cast_picture; then
  obj=$work/cast_picture.o
  grep -q '^# collide3d-run: model_cast_sphere 0 0 0 0 1.5 0.5 1 0.5 0 0 -2 -> 0.25$' "$obj" ||
    fail "cast_picture.calls: the file does not name the cast and its answer 0.25"
  [ "$(faces_in "$obj" first_model_0)" -eq 1 ] && [ "$(faces_in "$obj" touching)" -eq 1 ] ||
    fail "cast_picture.calls: expected one free and one touching triangle"
  # Triangle 0 is the one touched: its corner (2, 0, 0) is drawn in "touching".
  touched=$(awk '/^v / { v[++n] = $2 " " $3 " " $4 } /^g / { g = $2 } /^f / && g == "touching" { print v[$2], v[$3], v[$4] }' "$obj")
  [[ "$touched" == *"2 0 0"* ]] || fail "cast_picture.calls: 'touching' holds '$touched', not triangle 0"
  lines=$(awk '/^v / { v[++n] = $2 " " $3 " " $4 } /^l / { print v[$2] " -> " v[$3] }' "$obj")
  for want in "1.5 0.5 1 -> 1.5 0.5 1" "1.5 0.5 1 -> 1.5 0.5 0.5" "1.5 0.5 0.5 -> 1.5 0.5 0.5" "1.5 0.5 0 -> 1.5 0.5 0.5"; do
    grep -qxF "$want" <<<"$lines" || fail "cast_picture.calls: no line $want among: $lines"
  done
fi

[ $status -eq 0 ] && echo "the pictures show the placed models and where they touch"
exit $status
