#!/usr/bin/env bash
# scripts/mailbox finds the data folder of the backend this user runs,
# whatever this terminal's XDG_DATA_HOME, and names every place it looked
# when no backend's data is found.
set -euo pipefail
scripts=$1
root=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$root"' EXIT
fail() { echo "FAIL: $*"; cat "$root"/*.out 2>/dev/null; exit 1; }

# This user's own server, holding one mail with the code 424242; its port in
# server.port.
/usr/bin/python3 -u -c '
import socket, sys
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(8)
print(s.getsockname()[1], file=sys.stderr, flush=True)
while True:
    c, _ = s.accept(); c.settimeout(2)
    try:
        c.recv(65536)
        body = b"[{\"code\": \"424242\"}]"
        c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s" % (len(body), body))
    except OSError:
        pass
    c.close()
' 2>"$root/server.port" &
pids+=($!)
for _ in $(seq 100); do [ -s "$root/server.port" ] && break; sleep 0.05; done
[ -s "$root/server.port" ] || fail "the server did not start"

mkdir -p "$root/backend-data/solvane-local-backend" "$root/home"
printf '{"url": "http://127.0.0.1:%s"}' "$(cat "$root/server.port")" >"$root/backend-data/solvane-local-backend/config.json"
echo "the-admin-key" >"$root/backend-data/solvane-local-backend/admin-key"

# No backend runs: the message names the places looked in. (Only where no
# backend of this user runs already, a test session's for one.)
if ! pgrep -u "$(id -u)" -f '(^|/)solvane-local-backend( |$)' >/dev/null; then
  if HOME=$root/home XDG_DATA_HOME=$root/terminal-data "$scripts/mailbox" someone@example.com >"$root/none.out" 2>&1; then
    fail "mailbox found data where there is none"
  fi
  grep -q "$root/terminal-data/solvane-local-backend" "$root/none.out" || fail "the terminal's folder is not named"
  grep -q "$root/home/.local/share/solvane-local-backend" "$root/none.out" || fail "the home folder is not named"
fi

# A backend started with another XDG_DATA_HOME than this terminal's.
(cd "$root" && HOME=$root/home XDG_DATA_HOME=$root/backend-data exec -a solvane-local-backend sleep 120) &
pids+=($!)
sleep 0.3
HOME=$root/home XDG_DATA_HOME=$root/terminal-data "$scripts/mailbox" someone@example.com >"$root/running.out" 2>&1 || true
grep -qx "424242" "$root/running.out" || fail "mailbox did not find the running backend's data"

# And one started with --data, relative to the folder it started in.
kill "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null || true
mv "$root/backend-data/solvane-local-backend" "$root/given"
mkdir "$root/bin" && ln -s /usr/bin/python3 "$root/bin/solvane-local-backend"
(cd "$root" && exec "$root/bin/solvane-local-backend" -c "import time; time.sleep(120)" --data given) &
pids+=($!)
sleep 0.3
HOME=$root/home XDG_DATA_HOME=$root/terminal-data "$scripts/mailbox" someone@example.com >"$root/given.out" 2>&1 || true
grep -qx "424242" "$root/given.out" || fail "mailbox did not find the data folder given with --data"
echo "ok"
