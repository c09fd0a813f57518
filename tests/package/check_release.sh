#!/usr/bin/env bash
# Checks the three release archives that scripts/release makes:
#   - each holds exactly the files it should, under one top directory named after it;
#   - LICENSE, CHANGELOG.md (with notes for this version) and the header are the sources';
#   - USAGE.txt names the files where they are, and its pkg-config lines work (Linux);
#   - the export manifest is consistent in itself and names exactly what the library in the
#     same archive exports (objdump's export table on Windows, nm on Linux);
#   - each library is built for its platform; the DLLs carry their version resource and
#     import only system DLLs; the Linux library has its SONAME;
#   - the host-call runner in bin/ answers through the archive's library (Windows: under
#     wine, with the same exception as the consumer), and share/collide3d/draw_obj.py is the
#     source's tools/draw_obj.py;
#   - the consumer program builds against the unpacked archive with CMake's find_package and
#     (Linux) pkg-config, or the mingw-w64 compiler and the import library (Windows), and
#     gives the right answers; the Windows ones run under wine (scripts/wine-run), except a
#     32-bit one on a host that cannot run 32-bit programs, which is built but not run, and
#     said so.
#
#   check_release.sh DIST_DIR VERSION SOURCE_DIR
#
# Prints each fault and exits non-zero when there is any.
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 DIST_DIR VERSION SOURCE_DIR" >&2
  exit 2
fi
dist=$1 version=$2 src=$3
major=${version%%.*}
minor=${version#*.}
minor=${minor%%.*}
patch=${version##*.}
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
archive=
fail() {
  echo "FAIL: $archive: $*"
  status=1
}

# Unpacks an archive into $work/<name> and sets $top to its one top directory.
unpack() {
  local file=$1 name=$2
  mkdir -p "$work/$name"
  (cd "$work/$name" && cmake -E tar xf "$file") || { fail "cannot be unpacked"; return 1; }
  local entries
  entries=$(ls -A "$work/$name")
  if [ "$entries" != "$name" ]; then
    fail "holds '$entries' at the top instead of the one directory $name"
    return 1
  fi
  top=$work/$name/$name
}

expect_files() {  # the expected relative paths, one an argument
  printf '%s\n' "$@" | sort > "$work/expected"
  (cd "$top" && find . ! -type d | sed 's|^\./||' | sort) > "$work/actual"
  if ! diff -u --label expected --label archive "$work/expected" "$work/actual" > "$work/diff"; then
    fail "the files differ from the list ('-' missing, '+' not expected):"
    cat "$work/diff"
  fi
}

check_common() {
  for f in LICENSE CHANGELOG.md; do
    cmp -s "$top/$f" "$src/$f" || fail "$f differs from the sources'"
  done
  cmp -s "$top/reference.md" "$src/docs/reference.md" || fail "reference.md differs from the sources' docs/reference.md"
  cmp -s "$top/include/collide3d.h" "$src/include/collide3d.h" || fail "include/collide3d.h differs from the sources'"
  cmp -s "$top/share/collide3d/draw_obj.py" "$src/tools/draw_obj.py" ||
    fail "share/collide3d/draw_obj.py differs from the sources' tools/draw_obj.py"
  [ -x "$top/share/collide3d/draw_obj.py" ] || fail "share/collide3d/draw_obj.py is not executable"
  grep -q "^## $version\$" "$top/CHANGELOG.md" || fail "CHANGELOG.md has no section for $version"
  grep -q "^collide3d $version for " "$top/USAGE.txt" || fail "USAGE.txt does not name version $version"
  # Right about the archive's layout; on Linux its pkg-config lines, run word for word,
  # build a program that starts: a user copies them from the file, so the file must work.
  bash "$here/check_usage.sh" "$top/USAGE.txt" "$top" "$here/consumer/main.c" cc "$work/usage-$archive" ||
    fail "USAGE.txt is wrong about the archive"
  # The same list of exports everywhere.
  if [ -z "${first_manifest:-}" ]; then
    first_manifest=$top/exports.json
  else
    cmp -s "$top/exports.json" "$first_manifest" || fail "exports.json differs from the other archives'"
  fi
}

manifest_names() {  # platform, output file
  cmake -DMANIFEST="$top/exports.json" -DPLATFORM="$1" -DOUT="$2" -P "$here/manifest_names.cmake" ||
    fail "exports.json is not a consistent manifest"
}

# Builds the consumer program with CMake against the unpacked archive.
consumer_cmake() {  # build dir, extra configure arguments...
  local dir=$1
  shift
  if ! cmake -S "$here/consumer" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$top" \
       -DCOLLIDE3D_EXPECT_VERSION="$version" "$@" > "$dir.log" 2>&1 ||
     ! cmake --build "$dir" >> "$dir.log" 2>&1; then
    cat "$dir.log"
    fail "the consumer does not build with find_package(collide3d)"
    return 1
  fi
}

# Runs consumer.exe in a directory under wine; a 32-bit one on a host without 32-bit
# execution is not run, and the line saying so is printed.
run_consumer() {
  local rc=0
  (cd "$1" && "$src/scripts/wine-run" consumer.exe) >"$work/consumer.out" 2>&1 || rc=$?
  if [ $rc -eq 77 ] && grep -q '^collide3d: skipped:' "$work/consumer.out"; then
    echo "$archive: $1/consumer.exe not run: $(sed -n 's/^collide3d: skipped: //p' "$work/consumer.out")"
    return 0
  fi
  [ $rc -eq 0 ] || cat "$work/consumer.out"
  return $rc
}

# The runner's output for a script asking the library's version, checked against VERSION.
check_runner_output() {  # output file
  local got
  got=$(tr -d '\r' <"$1")
  [ "$got" = "get_library_version -> $((major * 10000 + minor * 100 + patch))" ] ||
    fail "the runner printed '$got' for get_library_version of version $version"
}

check_windows() {  # platform (win32|win64), tool prefix, object format, toolchain file
  local platform=$1 prefix=$2 format=$3 toolchain=$4
  local name="collide3d-$version-$platform"
  archive="$name.zip"
  [ -f "$dist/$archive" ] || { fail "missing from $dist"; return; }
  unpack "$dist/$archive" "$name" || return
  expect_files LICENSE CHANGELOG.md USAGE.txt reference.md exports.json include/collide3d.h \
    bin/collide3d.dll bin/collide3d-run.exe share/collide3d/draw_obj.py lib/collide3d.dll.a lib/collide3d.def \
    lib/cmake/collide3d/collide3dConfig.cmake lib/cmake/collide3d/collide3dConfigVersion.cmake \
    lib/cmake/collide3d/collide3dTargets.cmake lib/cmake/collide3d/collide3dTargets-release.cmake
  check_common
  local dll=$top/bin/collide3d.dll
  [ -f "$dll" ] || return

  "$prefix-objdump" -f "$dll" | grep -q "file format $format\$" || fail "bin/collide3d.dll is not $format"
  manifest_names windows "$work/$platform-names.txt"
  # Exactly the manifest's names, no other; only system DLLs imported.
  bash "$src/tests/boundary/check_exports.sh" windows "$prefix-objdump" "$dll" "$work/$platform-names.txt" ||
    fail "the DLL's exports or imports do not match exports.json"
  bash "$here/check_resource.sh" "$prefix-objdump" "$dll" "$version" || fail "the DLL's version resource is wrong"
  # The .def names exactly the DLL's exports, for import libraries made from it.
  if [ -f "$top/lib/collide3d.def" ]; then
    tr -d '\r' <"$top/lib/collide3d.def" | awk '$1 != "LIBRARY" && $1 != "EXPORTS" && NF { print $1 }' | sort >"$work/$platform-def.txt"
    sort "$work/$platform-names.txt" | cmp -s - "$work/$platform-def.txt" || fail "lib/collide3d.def does not name exactly the DLL's exports"
  fi

  # The runner beside the DLL, as installed, replays a script under wine.
  local bin=$work/$platform-runner rc=0
  mkdir -p "$bin"
  cp "$dll" "$top/bin/collide3d-run.exe" "$bin/"
  echo get_library_version >"$bin/version.calls"
  (cd "$bin" && "$src/scripts/wine-run" collide3d-run.exe collide3d.dll version.calls) >"$bin/out" 2>"$bin/err" || rc=$?
  if [ $rc -eq 77 ] && grep -q '^collide3d: skipped:' "$bin/err"; then
    echo "$archive: bin/collide3d-run.exe not run: $(sed -n 's/^collide3d: skipped: //p' "$bin/err")"
  elif [ $rc -ne 0 ]; then
    fail "bin/collide3d-run.exe exited $rc: $(cat "$bin/err")"
  else
    check_runner_output "$bin/out"
  fi

  # A mingw-w64 program links against the import library (the decorated names of the
  # 32-bit stdcall exports included) and, beside the DLL, gives the right answers.
  local out=$work/$platform-consumer
  mkdir -p "$out"
  cp "$dll" "$out/"
  # The C compiler of the platform's toolchain file (the 32-bit one has the win32 threads).
  local cc
  cc=$(sed -n 's/^set(CMAKE_C_COMPILER \(.*\))$/\1/p' "$toolchain")
  if "$cc" -static-libgcc -o "$out/consumer.exe" "$here/consumer/main.c" -I"$top/include" \
       -L"$top/lib" -lcollide3d; then
    run_consumer "$out" || fail "the consumer linked with the import library gave wrong answers"
  else
    fail "the consumer does not link with the import library"
  fi
  if consumer_cmake "$out/cmake" -DCMAKE_TOOLCHAIN_FILE="$toolchain"; then
    cp "$dll" "$out/cmake/"
    run_consumer "$out/cmake" || fail "the consumer built with find_package gave wrong answers"
  fi
}

check_linux() {
  local name="collide3d-$version-linux-x86_64"
  archive="$name.tar.gz"
  [ -f "$dist/$archive" ] || { fail "missing from $dist"; return; }
  unpack "$dist/$archive" "$name" || return
  expect_files LICENSE CHANGELOG.md USAGE.txt reference.md exports.json include/collide3d.h \
    bin/collide3d-run share/collide3d/draw_obj.py \
    lib/libcollide3d.so "lib/libcollide3d.so.$major" "lib/libcollide3d.so.$version" lib/pkgconfig/collide3d.pc \
    lib/cmake/collide3d/collide3dConfig.cmake lib/cmake/collide3d/collide3dConfigVersion.cmake \
    lib/cmake/collide3d/collide3dTargets.cmake lib/cmake/collide3d/collide3dTargets-release.cmake
  check_common
  local so=$top/lib/libcollide3d.so.$version
  [ -f "$so" ] || return

  if [ "$(readlink "$top/lib/libcollide3d.so.$major")" != "libcollide3d.so.$version" ] ||
     [ "$(readlink "$top/lib/libcollide3d.so")" != "libcollide3d.so.$major" ]; then
    fail "the links libcollide3d.so -> .so.$major -> .so.$version are not in place"
  fi
  objdump -f "$so" | grep -q 'file format elf64-x86-64$' || fail "the library is not elf64-x86-64"
  [ "$(objdump -p "$so" | awk '$1 == "SONAME" { print $2 }')" = "libcollide3d.so.$major" ] ||
    fail "the library's SONAME is not libcollide3d.so.$major"
  manifest_names linux "$work/linux-names.txt"
  bash "$src/tests/boundary/check_exports.sh" linux nm "$so" "$work/linux-names.txt" ||
    fail "the library's exports do not match exports.json"

  # The runner finds the library by its bare name through its run path, from anywhere.
  echo get_library_version >"$work/version.calls"
  if (cd "$work" && env -u LD_LIBRARY_PATH "$top/bin/collide3d-run" "libcollide3d.so.$major" version.calls) \
       >"$work/runner.out" 2>"$work/runner.err"; then
    check_runner_output "$work/runner.out"
  else
    fail "bin/collide3d-run does not run the archive's library: $(cat "$work/runner.err")"
  fi

  local out=$work/linux-consumer flags=
  mkdir -p "$out"
  flags=$(PKG_CONFIG_LIBDIR="$top/lib/pkgconfig" pkg-config --cflags --libs collide3d) || flags=
  # shellcheck disable=SC2086  # the flags are words
  if [ -n "$flags" ] && cc -o "$out/consumer" "$here/consumer/main.c" $flags; then
    LD_LIBRARY_PATH=$top/lib "$out/consumer" || fail "the consumer built with pkg-config gave wrong answers"
  else
    fail "the consumer does not build with pkg-config"
  fi
  if consumer_cmake "$out/cmake"; then
    "$out/cmake/consumer" || fail "the consumer built with find_package gave wrong answers"
  fi
}

check_linux
check_windows win32 i686-w64-mingw32 pei-i386 "$src/cmake/toolchain-mingw-i686.cmake"
check_windows win64 x86_64-w64-mingw32 pei-x86-64 "$src/cmake/toolchain-mingw-x86_64.cmake"

if [ $status -eq 0 ]; then
  echo "the release archives of collide3d $version hold what they should"
fi
exit $status
