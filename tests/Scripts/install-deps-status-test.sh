#!/usr/bin/env bash
# scripts/install-deps counts a package as present only when dpkg has it
# installed whole: one left unpacked, half-installed or half-configured,
# awaiting its triggers, left as its config files or marked for removal (as
# another apt run interrupted leaves them) is installed again; one held at
# its installed version is present. Runs against stand-ins for dpkg-query
# and apt-get, as root.
set -euo pipefail
script=$1
bash=$(command -v bash)
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
mkdir "$fake/bin"

printf '#!/bin/sh\n[ "$1" = -u ] && echo 0 || echo "uid=0(root)"\n' >"$fake/bin/id"
# Every package as "install ok installed" but the one named in $fake/odd,
# listed in the state written in $fake/state.
cat >"$fake/bin/dpkg-query" <<SH
#!/bin/sh
shift 2
read -r odd <"$fake/odd" || true
read -r state <"$fake/state" || true
for package in "\$@"; do
  if [ "\$package" = "\$odd" ]; then
    printf '%s\t%s\n' "\$package" "\$state"
  else
    printf '%s\tinstall ok installed\n' "\$package"
  fi
done
SH
printf '#!/bin/sh\necho "apt-get $*" >>"%s/calls"\n' "$fake" >"$fake/bin/apt-get"
chmod +x "$fake/bin/"*

failed=0
check() { # state, whether it is installed again
  local state=$1 again=$2 status=0
  rm -f "$fake/calls"
  echo xdotool >"$fake/odd"
  printf '%s\n' "$state" >"$fake/state"
  PATH="$fake/bin" "$bash" "$script" >"$fake/out" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "FAIL: \"$state\": exit $status"; cat "$fake/out"; failed=1; return
  fi
  if [ "$again" = yes ]; then
    if ! grep -qx "apt-get install -y -qq --no-install-recommends xdotool" "$fake/calls" 2>/dev/null; then
      echo "FAIL: \"$state\": xdotool alone was not installed again"; cat "$fake/calls" 2>/dev/null; failed=1
    fi
  elif [ -e "$fake/calls" ]; then
    echo "FAIL: \"$state\": counted as missing: $(cat "$fake/calls")"; failed=1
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
check "" yes
[ "$failed" -eq 0 ] && echo ok
