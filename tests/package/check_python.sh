#!/usr/bin/env bash
# The Python package against the built library.
#
#   check_python.sh tests PYTHON LIBRARY SOURCE_DIR
#       runs python/tests with pytest (skipped, exit 77, where pytest is not installed)
#   check_python.sh install PYTHON LIBRARY SOURCE_DIR
#       installs ./python into a new virtual environment with pip, offline (no index, no
#       build isolation: the system's setuptools builds it), then runs the example of the
#       README's section "From Python" with that environment's interpreter and compares
#       its output with the output the README shows.
set -euo pipefail

if [ $# -ne 4 ]; then
  echo "usage: $0 tests|install PYTHON LIBRARY SOURCE_DIR" >&2
  exit 2
fi
mode=$1 python=$2 library=$3 src=$4
export COLLIDE3D_LIBRARY=$library

skip() {
  echo "collide3d: skipped: $*"
  exit 77
}

if [ "$mode" = tests ]; then
  "$python" -c 'import pytest' 2>/dev/null || skip "pytest is not installed for $python (scripts/setup installs python3-pytest)"
  cd "$src"
  exec "$python" -m pytest -q -p no:cacheprovider python/tests
fi

"$python" -m pip --version >/dev/null 2>&1 || skip "pip is not installed for $python (scripts/setup installs python3-pip)"
"$python" -c 'import setuptools' 2>/dev/null || skip "setuptools is not installed for $python"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The system's packages stay visible (pip and setuptools among them), so nothing is
# downloaded; pip runs from the environment's own interpreter and installs there.
"$python" -m venv --without-pip --system-site-packages "$work/venv"
cp -r "$src/python" "$work/source"  # the build leaves its files beside the sources
"$work/venv/bin/python" -m pip install -q --no-index --no-build-isolation --no-deps "$work/source" \
  --disable-pip-version-check 2>"$work/pip.err" || { cat "$work/pip.err"; echo "FAIL: pip install"; exit 1; }
"$work/venv/bin/python" -c 'import collide3d, sys; sys.exit(0 if sys.prefix in collide3d.__file__ else 1)' ||
  { echo "FAIL: collide3d is not imported from the virtual environment"; exit 1; }

# The example and its output, from the README.
awk '/^<!-- python example -->/ { want = 1; next }
     want && /^```python/ { on = 1; next }
     on && /^```/ { exit }
     on { print }' "$src/README.md" >"$work/example.py"
awk '/^<!-- output of the python example -->/ { want = 1; next }
     want && /^```text/ { on = 1; next }
     on && /^```/ { exit }
     on { print }' "$src/README.md" >"$work/expected"
[ -s "$work/example.py" ] || { echo "FAIL: no python example in README.md"; exit 1; }
[ -s "$work/expected" ] || { echo "FAIL: no output of the python example in README.md"; exit 1; }
(cd "$work" && "$work/venv/bin/python" example.py >"$work/out")
if ! diff -u --label README --label example "$work/expected" "$work/out"; then
  echo "FAIL: the README's Python example prints something else"
  exit 1
fi
echo "installed offline into a virtual environment; the README's example prints what it shows"
