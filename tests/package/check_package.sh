#!/usr/bin/env bash
# Installs a Linux build into a fresh prefix, moves the prefix elsewhere (as unpacking a
# release archive does), and builds and runs the consumer program against it both ways a
# user would: CMake's find_package and pkg-config, the latter also exactly as USAGE.txt
# says (check_usage.sh). With the tools built (TOOLS_SOURCE is
# then the source's tools/, "-" otherwise), the moved prefix's runner answers through the
# library it finds by its bare name, and draw_obj.py is the source's.
#
#   check_package.sh CMAKE BUILD_DIR WORK_DIR CONSUMER_DIR C_COMPILER OBJDUMP LIBDIR VERSION TOOLS_SOURCE
#
# Exits non-zero, saying what went wrong, when any step fails.
set -euo pipefail

if [ $# -ne 9 ]; then
  echo "usage: $0 CMAKE BUILD_DIR WORK_DIR CONSUMER_DIR C_COMPILER OBJDUMP LIBDIR VERSION TOOLS_SOURCE" >&2
  exit 2
fi
cmake=$1 build=$2 work=$3 consumer=$4 cc=$5 objdump=$6 libdir=$7 version=$8 tools=$9
major=${version%%.*}
minor=${version#*.}
minor=${minor%%.*}
patch=${version##*.}

fail() {
  echo "FAIL: $*"
  exit 1
}
step() { echo "== $*"; }

command -v pkg-config > /dev/null || fail "pkg-config is missing (scripts/setup installs it)"

rm -rf "$work"
mkdir -p "$work"
staged=$work/staged
prefix=$work/unpacked/collide3d

step "install into $staged"
"$cmake" --install "$build" --prefix "$staged" > "$work/install.log" || {
  cat "$work/install.log"
  fail "cmake --install failed"
}
mkdir -p "$(dirname "$prefix")"
mv "$staged" "$prefix"

for f in include/collide3d.h "$libdir/libcollide3d.so" "$libdir/libcollide3d.so.$major" \
         "$libdir/libcollide3d.so.$version" "$libdir/cmake/collide3d/collide3dConfig.cmake" \
         "$libdir/cmake/collide3d/collide3dConfigVersion.cmake" "$libdir/pkgconfig/collide3d.pc"; do
  [ -e "$prefix/$f" ] || fail "the install lacks $f"
done
cmp -s "$prefix/include/collide3d.h" "$build/generated/include/collide3d.h" ||
  fail "the installed header differs from the one generated from the export list"

if [ "$tools" != - ]; then
  step "bin/collide3d-run and share/collide3d/draw_obj.py"
  [ -x "$prefix/bin/collide3d-run" ] || fail "the install lacks the runner bin/collide3d-run"
  [ -x "$prefix/share/collide3d/draw_obj.py" ] || fail "the install lacks an executable share/collide3d/draw_obj.py"
  cmp -s "$prefix/share/collide3d/draw_obj.py" "$tools/draw_obj.py" || fail "the installed draw_obj.py differs from the source's"
  # The library by its bare SONAME, from another directory and with no loader path: the
  # runner finds it through its own run path in the moved prefix.
  got=$(cd "$work" && echo get_library_version | env -u LD_LIBRARY_PATH "$prefix/bin/collide3d-run" "libcollide3d.so.$major" -) ||
    fail "the installed runner does not run the library by its name: $got"
  [ "$got" = "get_library_version -> $((major * 10000 + minor * 100 + patch))" ] ||
    fail "the installed runner printed '$got' for get_library_version of version $version"
fi

step "USAGE.txt, its every instruction followed word for word"
usage=$(find "$prefix" -name USAGE.txt)
[ "$(printf '%s\n' "$usage" | wc -l)" -eq 1 ] && [ -n "$usage" ] || fail "the install holds not one USAGE.txt: $usage"
bash "$(dirname "$0")/check_usage.sh" "$usage" "$prefix" "$consumer/main.c" "$cc" "$work/usage" ||
  fail "USAGE.txt is wrong about the installed prefix"

step "find_package(collide3d $major.$minor)"
"$cmake" -S "$consumer" -B "$work/cmake-build" -DCMAKE_C_COMPILER="$cc" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DCOLLIDE3D_WANTED_VERSION="$major.$minor" \
  -DCOLLIDE3D_EXPECT_VERSION="$version" > "$work/cmake-configure.log" 2>&1 || {
  cat "$work/cmake-configure.log"
  fail "the consumer does not configure against the installed package"
}
"$cmake" --build "$work/cmake-build" > "$work/cmake-build.log" 2>&1 || {
  cat "$work/cmake-build.log"
  fail "the consumer does not build against the installed package"
}
# The program finds the library through the run path CMake gives it from the package.
"$work/cmake-build/consumer" || fail "the consumer built with find_package gave wrong answers"

# Linked by its SONAME, so a later compatible release can replace the library file.
needed=$("$objdump" -p "$work/cmake-build/consumer" | awk '$1 == "NEEDED" && $2 ~ /collide3d/ { print $2 }')
[ "$needed" = "libcollide3d.so.$major" ] || fail "the consumer needs '$needed', not libcollide3d.so.$major"

step "find_package(collide3d $((major + 1)).0) must refuse version $version"
if "$cmake" -S "$consumer" -B "$work/cmake-next" -DCMAKE_C_COMPILER="$cc" -DCMAKE_PREFIX_PATH="$prefix" \
     -DCOLLIDE3D_WANTED_VERSION="$((major + 1)).0" > "$work/cmake-next.log" 2>&1; then
  fail "find_package accepted version $version for a request of $((major + 1)).0"
fi

step "pkg-config --cflags --libs collide3d"
# Only the unpacked prefix is searched, so nothing installed on the machine can stand in.
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig PKG_CONFIG_LIBDIR=$prefix/$libdir/pkgconfig
[ "$(pkg-config --modversion collide3d)" = "$version" ] ||
  fail "pkg-config reports version '$(pkg-config --modversion collide3d)', not $version"
flags=$(pkg-config --cflags --libs collide3d) || fail "pkg-config does not know collide3d"
# As the README says: a library outside the loader's search path is found through a run
# path taken from the package, or through LD_LIBRARY_PATH.
rpath=$(pkg-config --variable=libdir collide3d)
# shellcheck disable=SC2086  # the flags are words
"$cc" -o "$work/consumer-pc" "$consumer/main.c" $flags -Wl,-rpath,"$rpath" ||
  fail "the consumer does not build with the pkg-config flags and a run path"
env -u LD_LIBRARY_PATH "$work/consumer-pc" || fail "the consumer built with pkg-config and a run path gave wrong answers"
# shellcheck disable=SC2086  # the flags are words
"$cc" -o "$work/consumer-plain" "$consumer/main.c" $flags || fail "the consumer does not build with the pkg-config flags"
LD_LIBRARY_PATH=$prefix/$libdir "$work/consumer-plain" ||
  fail "the consumer built with pkg-config gave wrong answers with LD_LIBRARY_PATH"

echo "the installed package works with find_package and with pkg-config"
