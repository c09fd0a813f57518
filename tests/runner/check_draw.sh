#!/usr/bin/env bash
# tools/draw_obj.py shows the segments where the touching triangles cross: the picture of a
# query the runner drew with --obj has many more black pixels than the same picture with the
# file's segments taken out (black is the segments' colour; the title's black text is the
# same in both). Segments hidden behind the triangles would leave the two alike.
# Exits 77 (skipped) when the interpreter has no matplotlib.
#
#   check_draw.sh PYTHON RUNNER LIBRARY MESHES_DIR DRAW_OBJ
set -uo pipefail

if [ $# -ne 5 ]; then
  echo "usage: $0 PYTHON RUNNER LIBRARY MESHES_DIR DRAW_OBJ" >&2
  exit 2
fi
python=$1 runner=$2 library=$3 meshes=$4 draw=$5
# shellcheck source=../support/check.sh
source "$(dirname "$0")/../support/check.sh"

if ! "$python" -c 'import matplotlib' 2>/dev/null; then
  echo "skipped: $python has no matplotlib (Debian: apt-get install python3-matplotlib)"
  exit 77
fi

"$runner" --obj "$work/picture.obj" "$library" "$meshes/picture.calls" >"$work/picture.out" 2>&1 ||
  { cat "$work/picture.out"; echo "FAIL: the runner did not draw picture.calls"; exit 1; }
segments=$(grep -c '^l ' "$work/picture.obj")
[ "$segments" -gt 0 ] || { echo "FAIL: the query of picture.calls drew no crossing segment"; exit 1; }
grep -v '^l ' "$work/picture.obj" >"$work/bare.obj"

for name in picture bare; do
  "$python" "$draw" "$work/$name.obj" "$work/$name.png" ||
    { echo "FAIL: draw_obj.py failed on $name.obj"; exit 1; }
done

# Pixels darker than 0.2 in every channel, in each picture.
dark() {
  "$python" -c '
import sys
import matplotlib.image
rgb = matplotlib.image.imread(sys.argv[1])[..., :3]
print(int((rgb < 0.2).all(axis=2).sum()))' "$1"
}
with=$(dark "$work/picture.png") || fail "cannot read picture.png"
without=$(dark "$work/bare.png") || fail "cannot read bare.png"
# Both panels draw the segments 2 points (about 3 pixels) wide along some hundreds of
# pixels in all, so seen whole they add over a thousand dark pixels; behind the triangles,
# only the ends that peek out add any (a hundred or two).
if [ $status -eq 0 ] && [ $((with - without)) -lt 500 ]; then
  fail "the $segments segments add only $((with - without)) dark pixels ($with with them, $without without)"
fi
# A shape query's picture (its path and contact normals as lines, its own legend) draws too,
# with its lines seen as for the crossing segments.
"$runner" --obj "$work/cast.obj" "$library" "$meshes/cast_picture.calls" >"$work/cast.out" 2>&1 ||
  fail "the runner did not draw cast_picture.calls: $(cat "$work/cast.out")"
grep -v '^l ' "$work/cast.obj" >"$work/cast_bare.obj"
for name in cast cast_bare; do
  "$python" "$draw" "$work/$name.obj" "$work/$name.png" || fail "draw_obj.py failed on $name.obj"
done
if [ $status -eq 0 ]; then
  shape_with=$(dark "$work/cast.png") && shape_without=$(dark "$work/cast_bare.png") || fail "cannot read the cast pictures"
  [ "$shape_with" -gt "$shape_without" ] ||
    fail "the cast's path adds no dark pixels ($shape_with with it, $shape_without without)"
fi
[ $status -eq 0 ] && echo "the picture shows the $segments crossing segments: $((with - without)) more dark pixels with them"
exit $status
