#!/usr/bin/env bash
# The probe of scripts/wine-run tells the truth about this host, and the runner of each
# Windows build starts exactly when the probe says it can:
#   - 32-bit runner: when the probe says this host runs 32-bit programs, the runner started
#     with `wine` really runs (it lists the exports); when the probe says it cannot, starting
#     it with `wine` really fails. With COLLIDE3D_NO_32BIT=1 the probe says no, and wine-run
#     declines to start the runner: exit status 77 and its one-line reason.
#   - 64-bit runner: it runs through wine-run even with COLLIDE3D_NO_32BIT=1, since 64-bit
#     programs never depend on 32-bit execution.
#
#   check_probe.sh WINE_RUN RUNNER_EXE 32|64
set -uo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 WINE_RUN RUNNER_EXE 32|64" >&2
  exit 2
fi
wine_run=$1 runner=$2 bits=$3
export WINEDEBUG=-all
# shellcheck source=../support/check.sh
source "$(dirname "$0")/../support/check.sh"
# The runner started when its export list came out.
listed() { grep -q ' model_check_collision ' "$1"; }

if [ "$bits" = 32 ]; then
  verdict=$(env -u COLLIDE3D_NO_32BIT "$wine_run" --probe-win32)
  says=$?
  echo "probe: $verdict"
  rc=0
  env -u COLLIDE3D_NO_32BIT wine "$runner" --list >"$work/out" 2>"$work/err" </dev/null || rc=$?
  if [ $says -eq 0 ]; then
    { [ $rc -eq 0 ] && listed "$work/out"; } || fail "the probe says 32-bit programs run here, but the runner did not (exit $rc): $(head -c 300 "$work/err")"
  elif [ $says -eq 1 ]; then
    { [ $rc -ne 0 ] && ! listed "$work/out"; } || fail "the probe says 32-bit programs cannot run here, but the runner ran"
  else
    fail "the probe exited $says"
  fi

  verdict=$(COLLIDE3D_NO_32BIT=1 "$wine_run" --probe-win32)
  [ $? -eq 1 ] || fail "the probe ignores COLLIDE3D_NO_32BIT=1: $verdict"
  rc=0
  COLLIDE3D_NO_32BIT=1 "$wine_run" "$runner" --list >"$work/out" 2>"$work/err" </dev/null || rc=$?
  [ $rc -eq 77 ] || fail "with COLLIDE3D_NO_32BIT=1 wine-run exited $rc, not 77"
  listed "$work/out" && fail "with COLLIDE3D_NO_32BIT=1 wine-run still started the 32-bit runner"
  # The reason line, without its mark, so that CTest does not take this test for skipped.
  grep -q '^collide3d: skipped: .*COLLIDE3D_NO_32BIT is set' "$work/err" ||
    fail "with COLLIDE3D_NO_32BIT=1 wine-run gave no reason: $(sed 's/^collide3d: skipped://' "$work/err")"
else
  rc=0
  COLLIDE3D_NO_32BIT=1 "$wine_run" "$runner" --list >"$work/out" 2>"$work/err" </dev/null || rc=$?
  { [ $rc -eq 0 ] && listed "$work/out"; } ||
    fail "the 64-bit runner did not run through wine-run on a host declared without 32-bit execution (exit $rc): $(head -c 300 "$work/err")"
fi
[ $status -eq 0 ] && echo "ok"
exit $status
