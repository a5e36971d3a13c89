#!/usr/bin/env bash
# scripts/install-deps as a user other than root: with every package present
# it ends at once, with or without sudo; with one missing it asks sudo to
# install it, and where there is no sudo it names what is missing and says
# how to install it. A package counts as present only when dpkg has it
# installed whole: one left unpacked, half-installed or half-configured,
# awaiting its triggers, left as its config files or marked for removal (as
# an interrupted apt run leaves them) is installed again; one held at its
# installed version is present. Runs against stand-ins for id, dpkg and apt,
# on a PATH of nothing else.
set -euo pipefail
script=$1
bash=$(command -v bash)
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
mkdir "$fake/bin"

# A user, not root.
printf '#!/bin/sh\n[ "$1" = -u ] && echo 1000 || echo "uid=1000(someone)"\n' >"$fake/bin/id"
# Every package is installed but the one named in $fake/missing, listed in
# the state written in $fake/state (not at all without one).
cat >"$fake/bin/dpkg-query" <<SH
#!/bin/sh
shift 2
read -r missing <"$fake/missing" || true
read -r state <"$fake/state" || true
for package in "\$@"; do
  if [ "\$package" != "\$missing" ]; then
    printf '%s\tinstall ok installed\n' "\$package"
  elif [ -n "\$state" ]; then
    printf '%s\t%s\n' "\$package" "\$state"
  fi
done
SH
printf '#!/bin/sh\necho "apt-get $*" >>"%s/calls"\n' "$fake" >"$fake/bin/apt-get"
printf '#!/bin/sh\necho "sudo $1" >>"%s/calls"\nexec "$@"\n' "$fake" >"$fake/sudo"
chmod +x "$fake/bin/"* "$fake/sudo"

# run [sudo]: install-deps on the stand-ins, with sudo when asked.
run() {
  rm -f "$fake/calls" "$fake/bin/sudo"
  [ "${1:-}" != sudo ] || ln -s "$fake/sudo" "$fake/bin/sudo"
  status=0
  PATH="$fake/bin" "$bash" "$script" >"$fake/out" 2>&1 || status=$?
}
fail() { echo "FAIL: $*"; cat "$fake/out" "$fake/calls" 2>/dev/null; exit 1; }

: >"$fake/missing"
for with in "" sudo; do
  run $with
  [ "$status" -eq 0 ] || fail "nothing missing${with:+, with sudo}: exit $status"
  [ ! -s "$fake/out" ] || fail "nothing missing${with:+, with sudo}: it said something"
  [ ! -e "$fake/calls" ] || fail "nothing missing${with:+, with sudo}: $(cat "$fake/calls")"
done

echo xdotool >"$fake/missing"
run sudo
[ "$status" -eq 0 ] || fail "a package missing, with sudo: exit $status"
grep -q "^sudo apt-get" "$fake/calls" || fail "apt-get did not run through sudo"
grep -q "^apt-get install .*xdotool" "$fake/calls" || fail "xdotool was not installed"

run
[ "$status" -ne 0 ] || fail "a package missing, without sudo: it passed"
[ ! -e "$fake/calls" ] || fail "apt-get ran without root: $(cat "$fake/calls")"
grep -q "missing: xdotool" "$fake/out" || fail "it does not say what is missing"
grep -qE "^  su -c [^ ]*/install-deps$" "$fake/out" || fail "it does not give the command that installs it"

# xdotool listed in each state dpkg may leave it in: installed again, or not.
check() { # state, whether it is installed again
  printf '%s\n' "$1" >"$fake/state"
  run sudo
  [ "$status" -eq 0 ] || fail "\"$1\": exit $status"
  if [ "$2" = yes ]; then
    grep -qx "apt-get install -y -qq --no-install-recommends xdotool" "$fake/calls" 2>/dev/null \
      || fail "\"$1\": xdotool alone was not installed again"
  else
    [ ! -e "$fake/calls" ] || fail "\"$1\": counted as missing: $(cat "$fake/calls")"
  fi
}
check "install ok installed" no
check "hold ok installed" no
check "install ok unpacked" yes
check "install ok half-installed" yes
check "install ok half-configured" yes
check "install ok triggers-pending" yes
check "install ok triggers-awaited" yes
check "install reinstreq half-installed" yes
check "install reinstreq installed" yes
check "deinstall ok config-files" yes
check "deinstall ok installed" yes
check "purge ok not-installed" yes
check "unknown ok not-installed" yes
echo ok
