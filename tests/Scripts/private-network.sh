# Sourced at the top of a script test that needs the local backend's fixed
# port (127.0.0.1:54421): runs the rest of the test again in a network
# namespace of its own, whose loopback nobody else listens on, so its cases
# run also where a Solvane of this machine holds the port. As root the
# namespace keeps the machine's users (setpriv to another user works in it);
# otherwise a user namespace maps this user to root inside. Where no
# namespace can be made, the test runs here when the port is free, and is
# skipped (77), saying why, when it is not.
#   private_network "$@"     (from the test's top level)
private_network() {
  if [ -n "${SOLVANE_TEST_PRIVATE_NETWORK:-}" ]; then
    # A new namespace's loopback starts down.
    python3 - <<'PY' || { echo "FAIL: the private network's loopback cannot be brought up"; exit 1; }
import fcntl, socket, struct
SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP = 0x8913, 0x8914, 0x1
with socket.socket() as s:
    flags = struct.unpack("16sH14x", fcntl.ioctl(s, SIOCGIFFLAGS, struct.pack("16sH14x", b"lo", 0)))[1]
    fcntl.ioctl(s, SIOCSIFFLAGS, struct.pack("16sH14x", b"lo", flags | IFF_UP))
PY
    return 0
  fi
  local flags=(--net)
  [ "$(id -u)" = 0 ] || flags=(--map-root-user --net)
  local why
  if why=$(unshare "${flags[@]}" true 2>&1); then
    exec env SOLVANE_TEST_PRIVATE_NETWORK=1 unshare "${flags[@]}" bash "$0" "$@"
  fi
  if python3 -c 'import socket, sys; s = socket.socket(); s.bind(("127.0.0.1", 54421))' 2>/dev/null; then
    echo "no private network ($why): the cases run on this machine's loopback"
    return 0
  fi
  echo "skipped: 127.0.0.1:54421 is in use here and no private network can be made ($why)"
  exit 77
}
