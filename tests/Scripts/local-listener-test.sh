#!/usr/bin/env bash
# A listener of another user on the local backend's address gets no secret:
# scripts/mailbox sends the admin key only to this user's own server, and
# scripts/run does not start Solvane when the backend cannot listen, saying
# who holds the port. Needs root and the user nobody (skipped otherwise); runs
# in a network namespace of its own, where nothing else holds the backend's port.
set -euo pipefail
scripts=$1
if [ "$(id -u)" != 0 ] || ! id nobody >/dev/null 2>&1; then
  echo "skipped: needs root and the user nobody"; exit 77
fi
here=$(cd "$(dirname "$0")" && pwd)
source "$here/private-network.sh"
private_network "$@"
root=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$root"' EXIT
fail() { echo "FAIL: $*"; cat "$root"/*.out 2>/dev/null; exit 1; }
python=/usr/bin/python3

# listen USER PORT NAME: a server on 127.0.0.1:PORT (0 picks one) that writes
# whatever reaches it to NAME.got and answers an empty list; its port goes to NAME.port.
listen() {
  local run=()
  [ "$1" = root ] || run=(setpriv --reuid="$1" --regid="$(id -g "$1")" --clear-groups)
  "${run[@]}" "$python" -u -c '
import socket, sys
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(8)
print(s.getsockname()[1], file=sys.stderr, flush=True)
while True:
    c, _ = s.accept(); c.settimeout(2)
    try:
        sys.stdout.buffer.write(c.recv(65536)); sys.stdout.flush()
        c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n[]")
    except OSError:
        pass
    c.close()
' "$2" >"$root/$3.got" 2>"$root/$3.port" &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$root/$3.port" ] && return 0; sleep 0.05; done
  fail "the $3 listener did not start"
}

# scripts/mailbox: the admin key goes to our own server, never to another user's.
mailbox_to() {
  mkdir -p "$root/data-$1"
  printf '{"url": "http://127.0.0.1:%s"}' "$(cat "$root/$1.port")" >"$root/data-$1/config.json"
  echo "the-admin-key" >"$root/data-$1/admin-key"
  "$scripts/mailbox" --data "$root/data-$1" someone@example.com >"$root/mailbox-$1.out" 2>&1
}
listen nobody 0 theirs
# Who could take a connection to an address that reaches this computer's
# loopback without looking like it, or to this computer's name.
"$python" "$scripts/own_listener.py" 0.0.0.0 "$(cat "$root/theirs.port")" | grep -q nobody \
  || fail "own_listener does not see who holds 0.0.0.0's port"
"$python" "$scripts/own_listener.py" "$(hostname)" "$(cat "$root/theirs.port")" >/dev/null \
  || fail "own_listener does not take this computer's name"
if mailbox_to theirs; then fail "mailbox answered from another user's listener"; fi
grep -q "nobody" "$root/mailbox-theirs.out" || fail "mailbox does not name who holds the port"
! grep -q "the-admin-key" "$root/theirs.got" || fail "the admin key reached another user's listener"
listen root 0 ours
mailbox_to ours && fail "an empty mailbox reads as a code"
grep -q "no mail" "$root/mailbox-ours.out" || fail "mailbox did not reach our own server"
grep -q "Bearer the-admin-key" "$root/ours.got" || fail "our own server did not get the key"

# scripts/run: the backend cannot listen on a port another user holds; Solvane
# is not started and the port's holder is named.
if "$python" "$scripts/own_listener.py" 127.0.0.1 54421 | grep -q .; then
  fail "127.0.0.1:54421 is in use in the test's own network"
fi
mkdir -m 700 "$root/runtime"
export XDG_RUNTIME_DIR=$root/runtime XDG_STATE_HOME=$root/state
mkdir -p "$root/tree/scripts" "$root/tree/build/backend"
cp "$scripts/run" "$scripts/own_listener.py" "$root/tree/scripts/"
for stand_in in install-deps build install-desktop-entry; do printf '#!/bin/sh\nexit 0\n' >"$root/tree/scripts/$stand_in"; done
touch "$root/tree/build/build.ninja"
printf '#!/bin/sh\necho "cannot listen on 127.0.0.1:54421" >&2\nexit 1\n' >"$root/tree/build/backend/solvane-local-backend"
printf '#!/bin/sh\ntouch "%s/solvane-started"\n' "$root" >"$root/tree/build/solvane"
chmod +x "$root/tree/scripts/"* "$root/tree/build/solvane" "$root/tree/build/backend/solvane-local-backend"
listen nobody 54421 held
if SOLVANE_BUILD_DIR=$root/tree/build "$root/tree/scripts/run" >"$root/run.out" 2>&1; then fail "run went on"; fi
[ ! -e "$root/solvane-started" ] || fail "Solvane was started though the backend could not listen"
grep -q "127.0.0.1:54421" "$root/run.out" || fail "run does not name the port"
grep -q "nobody" "$root/run.out" || fail "run does not name who holds the port"
kill "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null || true

# With the port free, the backend listens and Solvane starts, also beside
# another user's IPv6-only socket on the same port, which takes no IPv4
# connection.
setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups "$python" -u -c '
import socket, time
s = socket.socket(socket.AF_INET6); s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
s.bind(("::", 54421)); s.listen(8); print("listening", flush=True); time.sleep(60)
' >"$root/v6only.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q listening "$root/v6only.out" && break; sleep 0.05; done
grep -q listening "$root/v6only.out" || fail "the IPv6-only listener did not start"
"$python" "$scripts/own_listener.py" ::1 54421 | grep -q nobody || fail "own_listener does not see the IPv6-only listener"
cat >"$root/tree/build/backend/solvane-local-backend" <<SH
#!/bin/sh
exec $python -c 'import socket, time; s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); s.bind(("127.0.0.1", 54421)); s.listen(); time.sleep(30)'
SH
SOLVANE_BUILD_DIR=$root/tree/build "$root/tree/scripts/run" >"$root/run.out" 2>&1 || fail "run stopped with its own backend listening"
[ -e "$root/solvane-started" ] || fail "Solvane was not started"
echo ok
