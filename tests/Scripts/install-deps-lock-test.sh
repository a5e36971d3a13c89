#!/usr/bin/env bash
# scripts/install-deps while another package manager holds the lock: it says
# so once, waits, and installs once the lock is free; any other apt failure
# still fails at once; a lock that is never freed ends at the deadline.
set -euo pipefail
script=$1
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT

# Every package reads as missing; apt-get answers from $fake/answers, one
# line per call ("lock", "broken" or "ok"; the last line repeats).
cat >"$fake/dpkg-query" <<'SH'
#!/bin/sh
exit 1
SH
cat >"$fake/apt-get" <<'SH'
#!/bin/sh
dir=$(dirname "$0")
echo "$*" >>"$dir/calls"
n=$(wc -l <"$dir/calls")
answer=$(sed -n "${n}p" "$dir/answers")
[ -n "$answer" ] || answer=$(tail -n1 "$dir/answers")
case "$answer" in
  lock) echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (unattended-upgr)" >&2
        echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?" >&2
        exit 100 ;;
  broken) echo "E: Unable to locate package nothing-like-it" >&2; exit 100 ;;
  *) exit 0 ;;
esac
SH
cat >"$fake/sudo" <<'SH'
#!/bin/sh
exec "$@"
SH
chmod +x "$fake/dpkg-query" "$fake/apt-get" "$fake/sudo"

run() {
  rm -f "$fake/calls"
  printf '%s\n' "$@" >"$fake/answers"
  set +e
  PATH="$fake:$PATH" SOLVANE_APT_LOCK_POLL=0.05 SOLVANE_APT_LOCK_WAIT=${wait_for:-30} \
    "$script" >"$fake/out" 2>&1
  status=$?
  set -e
  calls=$(wc -l <"$fake/calls" 2>/dev/null || echo 0)
}
fail() { echo "FAIL: $*"; cat "$fake/out"; exit 1; }

# The lock is held for the update and the first install attempt.
run lock lock ok lock ok
[ "$status" -eq 0 ] || fail "exit $status after the lock was freed"
[ "$calls" -eq 5 ] || fail "$calls apt-get calls, expected 5"
grep -q "another package manager is running (held by process 4242 (unattended-upgr)); waiting" "$fake/out" \
  || fail "no message about the waiting"
[ "$(grep -c "waiting for it to finish" "$fake/out")" -le 2 ] || fail "the message repeats on every try"
grep -q "install-deps: done" "$fake/out" || fail "not done"

# Another failure is not waited for.
run broken
[ "$status" -ne 0 ] || fail "a broken apt-get passed"
[ "$calls" -eq 1 ] || fail "a failure that is not the lock was retried"
grep -q "Unable to locate package" "$fake/out" || fail "apt's own error was not shown"

# A lock never freed: one deadline for the whole wait.
wait_for=1 run lock
[ "$status" -ne 0 ] || fail "waited forever or passed"
grep -q "stayed busy" "$fake/out" || fail "no word on giving up"
echo "ok"
