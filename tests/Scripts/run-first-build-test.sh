#!/usr/bin/env bash
# The first scripts/run configures its build as CI does (no debug
# information, sources compiled in batches), shows the configure step's
# progress and builds with a visible count of steps; a build folder that
# exists keeps its own settings. What the application and the programs it
# opens write goes to a log file the script names, not to its terminal.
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
  -S) mkdir -p "$4" && touch "$4/build.ninja"
      echo "-- The CXX compiler identification is GNU 12.2.0"
      echo "-- Configuring done" ;;
  --build)
      # The application: a browser it opened complains on its own.
      printf '#!/bin/sh\necho "[1:2:ERROR:dbus/bus.cc(399)] Failed to connect to the bus" >&2\nexit 0\n' >"$2/solvane"
      chmod +x "$2/solvane" ;;
esac
exit 0
SH
chmod +x "$root/scripts/"* "$root/bin/cmake"
export XDG_STATE_HOME=$root/state
# A runtime folder of its own: no Solvane of the session's to find running.
mkdir -m 700 "$root/runtime"
export XDG_RUNTIME_DIR=$root/runtime
export CMAKE_CALLS=$root/calls
fail() { echo "FAIL: $*"; cat "$root/calls" "$root/out" 2>/dev/null; exit 1; }

env -u SOLVANE_DEBUG_INFO -u SOLVANE_UNITY_BUILD -u SOLVANE_BUILD_DIR -u NINJA_STATUS PATH="$root/bin:$PATH" \
  "$root/scripts/run" >"$root/out" 2>&1 || true
grep -q -- "-S $root -B $root/build .*-DSOLVANE_DEBUG_INFO=OFF -DSOLVANE_UNITY_BUILD=ON" "$root/calls" \
  || fail "the first build is not configured as CI's"
grep -q -- "--build $root/build .*solvane solvane-local-backend NINJA_STATUS=\[%f/%t" "$root/calls" \
  || fail "the build shows no count of steps"
grep -q "building Solvane for the first time" "$root/out" || fail "no word that the first build takes a while"
grep -q "^\[configure [0-9]*s\] -- The CXX compiler" "$root/out" || fail "the configure step shows nothing"
! grep -q "ERROR:dbus" "$root/out" || fail "a child program's noise reaches the terminal"
grep -q "ERROR:dbus" "$root/state/solvane/run.log" || fail "the noise is not in the log"
grep -q "$root/state/solvane/run.log" "$root/out" || fail "the log is not named"

# Again: configured already, so nothing is configured and nothing announced.
: >"$root/calls"
env -u SOLVANE_DEBUG_INFO -u SOLVANE_UNITY_BUILD -u SOLVANE_BUILD_DIR -u NINJA_STATUS PATH="$root/bin:$PATH" "$root/scripts/run" >"$root/out" 2>&1 || true
! grep -q -- "-S $root" "$root/calls" || fail "configured twice"
! grep -q "first time" "$root/out" || fail "a later run says it is the first"
echo "ok"
