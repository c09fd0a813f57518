# The common start of the project's check scripts, sourced by each: a scratch folder
# $work removed on exit, and fail(), which prints one fault and marks the run failed
# ($status 1) without stopping it, so every fault of a run is reported.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() {
  echo "FAIL: $*"
  status=1
}
