#!/usr/bin/env bash
# Every way scripts/run ends says why in a line of its own, with its status,
# and leaves nothing it started running: Solvane quit, Solvane crashed, its
# backend ended (by a signal, crashing or failing), Ctrl+C, a signal to end,
# a second run while one runs, the backend's port held by another program of
# the same user, a failed install or build. Its log is the user's alone. Runs against stand-ins of the
# application and the backend, in a network namespace of its own.
set -euo pipefail
scripts=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/private-network.sh"
private_network "$@"
ulimit -c 0

root=$(mktemp -d)
chmod 700 "$root"
holder=""
run=""
# A failing case leaves nothing running either.
end_all() {
  local pid
  for pid in $holder $run $(cat "$root/app.pid" "$root/backend.pid" 2>/dev/null); do kill "$pid" 2>/dev/null || true; done
  rm -rf "$root"
}
trap end_all EXIT
fail() { echo "FAIL: $*"; echo "--- run said:"; cat "$root/out" 2>/dev/null; exit 1; }

mkdir -p "$root/tree/scripts" "$root/tree/build/backend" "$root/runtime"
chmod 700 "$root/runtime"
cp "$scripts/run" "$scripts/own_listener.py" "$root/tree/scripts/"
printf '#!/bin/sh\nexit "${INSTALL_STATUS:-0}"\n' >"$root/tree/scripts/install-deps"
printf '#!/bin/sh\nexit "${BUILD_STATUS:-0}"\n' >"$root/tree/scripts/build"
printf '#!/bin/sh\nexit 0\n' >"$root/tree/scripts/install-desktop-entry"
touch "$root/tree/build/build.ninja"
# The backend: listens on its port until it is asked to end, and then ends
# by the signal that asked it, as the real one; fails, saying why, on the
# file backend.fail.
cat >"$root/tree/build/backend/solvane-local-backend" <<SH
#!/bin/sh
echo \$\$ >"$root/backend.pid"
exec python3 -c '
import os, signal, socket, sys, time
def end(number, _):
    signal.signal(number, signal.SIG_DFL)
    os.kill(os.getpid(), number)
for number in (signal.SIGINT, signal.SIGTERM):
    signal.signal(number, end)
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 54421)); s.listen()
print("listening on http://127.0.0.1:54421", file=sys.stderr, flush=True)
while not os.path.exists("$root/backend.fail"): time.sleep(0.05)
print("the backend cannot go on", file=sys.stderr, flush=True)
sys.exit(3)
'
SH
# The application: one per user, as the real one (a later launch hands a
# "reopen" to the running one over its socket and ends); it ends on INT and
# TERM as on Quit, on the file app.quit, or crashes when app.mode says so.
cat >"$root/tree/build/solvane" <<SH
#!/usr/bin/env python3
import os, signal, socket, sys
path = os.path.join(os.environ["XDG_RUNTIME_DIR"], "solvane.socket")
try:
    with socket.socket(socket.AF_UNIX) as running:
        running.connect(path)
        running.sendall(b"reopen\n")
    sys.exit(0)
except OSError:
    pass
if os.path.exists(path):
    os.unlink(path)
server = socket.socket(socket.AF_UNIX)
server.bind(path)
server.listen()
server.settimeout(0.05)
for number in (signal.SIGINT, signal.SIGTERM):
    signal.signal(number, lambda *_: sys.exit(0))
print("the first run's own words", file=sys.stderr, flush=True)
with open("$root/app.pid", "w") as f:
    f.write(str(os.getpid()))
if os.path.exists("$root/app.mode") and open("$root/app.mode").read().strip() == "crash":
    print("about to crash", file=sys.stderr, flush=True)
    os.kill(os.getpid(), signal.SIGSEGV)
while not os.path.exists("$root/app.quit"):
    try:
        connection, _ = server.accept()
        with open("$root/reopened", "ab") as f:
            f.write(connection.recv(100))
        connection.close()
    except socket.timeout:
        pass
SH
chmod +x "$root/tree/scripts/"* "$root/tree/build/solvane" "$root/tree/build/backend/solvane-local-backend"

export XDG_RUNTIME_DIR=$root/runtime XDG_STATE_HOME=$root/state SOLVANE_BUILD_DIR=$root/tree/build
log=$root/state/solvane/run.log

await() { # await SECONDS COMMAND...: true once COMMAND is, false after SECONDS
  local end=$((SECONDS + $1)); shift
  until "$@"; do [ "$SECONDS" -lt "$end" ] || return 1; sleep 0.05; done
}
# running PID: the process runs (an ended one not yet reaped does not).
running() { local state; state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1) && [ "$state" != Z ]; }
alive() { [ -s "$1" ] && running "$(cat "$1")"; }
gone() { ! alive "$1"; }
# start: scripts/run as a terminal runs it, in a process group of its own
# that Ctrl+C reaches (a command started with & would ignore it), until
# Solvane and its backend are up.
start() {
  rm -f "$root/app.pid" "$root/backend.pid" "$root/app.quit" "$root/reopened"
  python3 -c 'import os, signal, sys; signal.signal(signal.SIGINT, signal.SIG_DFL); os.setsid(); os.execv(sys.argv[1], sys.argv[1:])' \
    "$root/tree/scripts/run" </dev/null >"$root/out" 2>&1 &
  run=$!
  await 30 test -s "$root/app.pid" || fail "Solvane did not start"
  [ "${1:-}" = crashing ] && return 0
  alive "$root/app.pid" || fail "Solvane is not running"
  alive "$root/backend.pid" || fail "the backend is not running"
}
# finish STATUS LINE: scripts/run ends within 30 s with STATUS, having said
# LINE, and neither Solvane nor the backend is left.
finish() {
  await 30 eval '! running $run' || fail "run did not end (expected: $2)"
  local status=0
  wait "$run" || status=$?
  [ "$status" = "$1" ] || fail "run ended with status $status, not $1 (expected: $2)"
  grep -q "^run: $2" "$root/out" || fail "run did not say: $2"
  gone "$root/app.pid" || fail "Solvane was left running"
  gone "$root/backend.pid" || fail "the backend was left running"
}

# The log and its folder from an earlier run, open to others, become private.
mkdir -p "$root/state/solvane"
chmod 755 "$root/state/solvane"
echo "an earlier run" >"$log"
chmod 644 "$log"

# Solvane quit from its menu; the log is private.
start
[ "$(stat -c %a "$root/state/solvane")" = 700 ] || fail "the log folder is $(stat -c %a "$root/state/solvane"), not 700"
[ "$(stat -c %a "$log")" = 600 ] || fail "run.log is $(stat -c %a "$log"), not 600"
touch "$root/app.quit"
finish 0 "Solvane has quit and its local backend was stopped"

# A second run while one runs brings it forward and leaves its log alone.
start
await 15 grep -q "first run's own words" "$log" || fail "Solvane's words are not in the log"
status=0
"$root/tree/scripts/run" >"$root/second.out" 2>&1 || status=$?
[ "$status" = 0 ] || { cat "$root/second.out"; fail "the second run ended with status $status"; }
grep -q "^run: Solvane already runs" "$root/second.out" || { cat "$root/second.out"; fail "the second run does not say Solvane runs"; }
grep -q "reopen" "$root/reopened" || fail "the running Solvane was not brought forward"
grep -q "first run's own words" "$log" || fail "the second run emptied the running copy's log"
alive "$root/backend.pid" || fail "the second run stopped the running copy's backend"

# Ctrl+C in the terminal reaches the whole process group.
kill -INT -- "-$run"
finish 130 "stopped (Ctrl+C)"

# A signal to end the script alone.
start
kill -TERM "$run"
finish 143 "stopped by a signal to end"

# The backend ended: Solvane cannot work without it and is stopped too. Ended
# by a signal, the backend says nothing, and run points to no words of its.
while read -r how line; do
  rm -f "$root/backend.fail"
  start
  case $how in
    fail) touch "$root/backend.fail" ;;
    *) kill "-$how" "$(cat "$root/backend.pid")" ;;
  esac
  finish 1 "the local backend $line; Solvane was stopped too"
  grep -q "Run scripts/run again" "$root/out" || fail "run does not say how to start both again"
  case $how in
    fail) grep -q "the backend cannot go on" "$root/out" || fail "the backend's own words are not above" ;;
    *) ! grep -q "messages are above" "$root/out" || fail "run points to messages the backend did not write" ;;
  esac
done <<'CASES'
TERM was ended by signal TERM from outside this script
KILL was ended by signal KILL from outside this script
SEGV crashed (signal SEGV)
fail stopped with status 3 (its messages are above)
CASES
rm -f "$root/backend.fail"

# Solvane crashed: its status, and the log's last lines.
echo crash >"$root/app.mode"
start crashing
finish 139 "Solvane stopped with signal SEGV"
grep -q "about to crash" "$root/out" || fail "the log's last lines are not shown"
rm "$root/app.mode"

# Another program of this same user holds the port: nothing is started, and
# the program is named with its PID.
python3 -c '
import socket, time
s = socket.socket(); s.bind(("127.0.0.1", 54421)); s.listen(); print("up", flush=True); time.sleep(60)
' >"$root/holder.out" &
holder=$!
await 30 grep -q up "$root/holder.out" || fail "the holder did not listen"
rm -f "$root/app.pid" "$root/backend.pid"
status=0
"$root/tree/scripts/run" >"$root/out" 2>&1 || status=$?
[ "$status" = 1 ] || fail "run ended with status $status beside another program on its port"
[ ! -e "$root/app.pid" ] || fail "Solvane was started against another program's listener"
grep -q "python3 (PID $holder), a program of yours, holds it" "$root/out" || fail "run does not name the port's holder"
grep -q "Solvane was not started" "$root/out" || fail "run does not say Solvane was not started"
gone "$root/backend.pid" || fail "the backend was left running"
kill -0 "$holder" || fail "run stopped the program that holds the port"
kill "$holder"; wait "$holder" 2>/dev/null || true
holder=""

# A failed step: its status, a line, and nothing started.
while read -r variable code line; do
  rm -f "$root/app.pid" "$root/backend.pid"
  status=0
  env "$variable=$code" "$root/tree/scripts/run" >"$root/out" 2>&1 || status=$?
  [ "$status" = "$code" ] || fail "$variable=$code: run ended with status $status"
  grep -q "^run: $line.*nothing was started" "$root/out" || fail "$variable=$code: run did not say: $line"
  [ ! -e "$root/app.pid" ] && [ ! -e "$root/backend.pid" ] || fail "$variable=$code: something was started"
done <<'CASES'
INSTALL_STATUS 3 the packages Solvane needs were not installed
BUILD_STATUS 2 the build failed
CASES
echo ok
