#!/usr/bin/env bash
# The contents list at the top of a Markdown page links every section heading (## and ###,
# outside code blocks) and nothing else, so it stays current as sections come and go.
# Anchors are made as GitHub makes them: lower case, punctuation other than - and _
# dropped, blanks turned into -.
#
#   check_contents.sh PAGE...
set -uo pipefail
status=0
for page in "$@"; do
  anchors=$(awk '/^```/ { fence = !fence; next } !fence && /^###? / { sub(/^#+ /, ""); print }' "$page" |
            tr 'A-Z' 'a-z' | sed 's/[^a-z0-9_ -]//g; s/ /-/g' | sort)
  # The links of the list: the lines after "Contents:" up to the first blank line after it.
  links=$(awk '/^Contents:$/ { on = 1; next } on && /^$/ && seen { exit } on && /^ *- / { seen = 1; print }' "$page" |
          grep -o '](#[^)]*)' | sed 's/^](#//; s/)$//' | sort)
  if [ -z "$links" ]; then
    echo "FAIL: $page has no contents list"
    status=1
    continue
  fi
  missing=$(comm -23 <(printf '%s\n' "$anchors") <(printf '%s\n' "$links"))
  dangling=$(comm -13 <(printf '%s\n' "$anchors") <(printf '%s\n' "$links"))
  [ -z "$missing" ] || { echo "FAIL: $page: sections missing from the contents:" $missing; status=1; }
  [ -z "$dangling" ] || { echo "FAIL: $page: contents link no section:" $dangling; status=1; }
done
[ $status -eq 0 ] && echo "the contents lists name every section"
exit $status
