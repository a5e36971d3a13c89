#!/usr/bin/env bash
# The first scripts/run configures its build as CI does (no debug
# information, sources compiled in batches) and builds with a visible count
# of steps; a build folder that exists keeps its own settings.
set -euo pipefail
scripts=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/scripts" "$root/bin"
cp "$scripts/run" "$scripts/build" "$root/scripts/"
# Stand-ins: nothing to install, no desktop entry, and a cmake that records.
printf '#!/bin/sh\nexit 0\n' >"$root/scripts/install-deps"
printf '#!/bin/sh\nexit 0\n' >"$root/scripts/install-desktop-entry"
cat >"$root/bin/cmake" <<'SH'
#!/bin/sh
echo "cmake $* NINJA_STATUS=${NINJA_STATUS:-}" >>"$CMAKE_CALLS"
case "$1" in
  -S) mkdir -p "$4" && touch "$4/build.ninja" ;;
esac
exit 0
SH
chmod +x "$root/scripts/"* "$root/bin/cmake"
export CMAKE_CALLS=$root/calls
fail() { echo "FAIL: $*"; cat "$root/calls" "$root/out" 2>/dev/null; exit 1; }

env -u SOLVANE_DEBUG_INFO -u SOLVANE_UNITY_BUILD -u SOLVANE_BUILD_DIR -u NINJA_STATUS PATH="$root/bin:$PATH" \
  "$root/scripts/run" >"$root/out" 2>&1 || true
grep -q -- "-S $root -B $root/build .*-DSOLVANE_DEBUG_INFO=OFF -DSOLVANE_UNITY_BUILD=ON" "$root/calls" \
  || fail "the first build is not configured as CI's"
grep -q -- "--build $root/build .*solvane solvane-local-backend NINJA_STATUS=\[%f/%t" "$root/calls" \
  || fail "the build shows no count of steps"
grep -q "building Solvane for the first time" "$root/out" || fail "no word that the first build takes a while"

# Again: configured already, so nothing is configured and nothing announced.
: >"$root/calls"
env -u SOLVANE_DEBUG_INFO -u SOLVANE_UNITY_BUILD -u SOLVANE_BUILD_DIR -u NINJA_STATUS PATH="$root/bin:$PATH" "$root/scripts/run" >"$root/out" 2>&1 || true
! grep -q -- "-S $root" "$root/calls" || fail "configured twice"
! grep -q "first time" "$root/out" || fail "a later run says it is the first"
echo "ok"
