#!/usr/bin/env bash
# The headless session gives what runs in it a UTF-8 locale: from a login
# with no LANG (the POSIX locale) windows' UTF-8 titles could not be searched
# by name. A caller's own UTF-8 locale is left as it is.
set -uo pipefail
session=$1/headless-session
failed=0
charmap=$(env -u LANG -u LC_ALL -u LC_CTYPE -u LANGUAGE "$session" -- locale charmap 2>&1)
if [ "$charmap" != "UTF-8" ]; then
  echo "FAIL: from the POSIX locale the session's charmap is '$charmap'"
  failed=1
fi
kept=$(env -u LC_ALL -u LC_CTYPE LANG=C.UTF-8 LC_MESSAGES=C "$session" -- sh -c 'echo "$LANG $LC_MESSAGES"' 2>&1)
if [ "$kept" != "C.UTF-8 C" ]; then
  echo "FAIL: the caller's UTF-8 locale became '$kept'"
  failed=1
fi

exit $failed
