#!/usr/bin/env python3
"""Who owns a TCP listener on this machine's loopback addresses.

Any local user can listen on a free loopback port, so a secret (the local
backend's admin key, a password) goes only over a connection whose server is
one of this user's own processes. Linux lists each socket with its owner in
/proc/net/tcp and /proc/net/tcp6; a connection accepted by a listener is
listed with the listener's owner, so the check is made on the connection
itself, after it is made and before anything is sent.

  own_listener.py HOST PORT   prints the owners of the listeners a connection
                              to HOST:PORT could reach ("uid name" a line)
  own_listener.py wait PID HOST PORT [SECONDS]
                              waits until this user listens on HOST:PORT;
                              fails, saying who holds the port, when process
                              PID ends first (or after SECONDS, default 30)
"""
import ipaddress
import os
import pwd
import socket
import struct
import sys
import time

LISTEN = 0x0A


class NotOurs(PermissionError):
    """The server at the other end belongs to another user (or cannot be told)."""

    def __init__(self, address, owner):
        self.address, self.owner = address, owner
        who = "an unknown user" if owner is None else user_name(owner)
        super().__init__(f"{address} is held by {who}, not by this user")


def user_name(uid):
    try:
        return f"{pwd.getpwuid(uid).pw_name} (uid {uid})"
    except KeyError:
        return f"uid {uid}"


def _address(hex_text, ipv6):
    # Each 32-bit word is printed as the hex of its value in this machine's
    # byte order.
    words = [int(hex_text[i:i + 8], 16) for i in range(0, len(hex_text), 8)]
    raw = b"".join(struct.pack("=I", word) for word in words)
    return ipaddress.ip_address(raw if ipv6 else raw[:4])


def sockets():
    """(local address, local port, remote address, remote port, state, uid) of every TCP socket."""
    for name, ipv6 in (("/proc/net/tcp", False), ("/proc/net/tcp6", True)):
        try:
            with open(name) as table:
                lines = table.read().splitlines()[1:]
        except OSError:
            continue
        for line in lines:
            fields = line.split()
            if len(fields) < 8:
                continue
            try:
                local, remote = fields[1].split(":"), fields[2].split(":")
                yield (_address(local[0], ipv6), int(local[1], 16), _address(remote[0], ipv6), int(remote[1], 16),
                       int(fields[3], 16), int(fields[7]))
            except (ValueError, IndexError):
                continue


def _same(a, b):
    """Equal addresses, an IPv4 one and its IPv6-mapped form alike."""
    def plain(address):
        return address.ipv4_mapped if address.version == 6 and address.ipv4_mapped else address
    return plain(a) == plain(b)


def listener_owners(host, port):
    """The owners of the listeners a connection to host:port could reach."""
    target = ipaddress.ip_address(host)
    owners = []
    for address, local_port, _, _, state, uid in sockets():
        if state != LISTEN or local_port != port:
            continue
        wildcard = address.is_unspecified and (address.version == 6 or target.version == 4
                                               or (target.version == 6 and target.ipv4_mapped))
        if wildcard or _same(address, target):
            owners.append(uid)
    return owners


def accepting_owner(connection):
    """The owner of the socket that took `connection` at the server's end."""
    ours = connection.getsockname()[:2]
    theirs = connection.getpeername()[:2]
    mine, peer = ipaddress.ip_address(ours[0]), ipaddress.ip_address(theirs[0])
    for address, port, remote, remote_port, state, uid in sockets():
        if state == LISTEN:
            continue
        if port == theirs[1] and remote_port == ours[1] and _same(address, peer) and _same(remote, mine):
            return uid
    return None


def connect_own(host, port, timeout):
    """A connection to host:port whose server is this user's own; raises NotOurs otherwise."""
    connection = socket.create_connection((host, port), timeout=timeout)
    try:
        owner = accepting_owner(connection)
        if owner != os.geteuid():
            raise NotOurs(f"{host}:{port}", owner)
    except BaseException:
        connection.close()
        raise
    return connection


def own_http_connection(url_host, port, timeout):
    """An http.client connection to a loopback server of this user's own."""
    import http.client
    connection = http.client.HTTPConnection(url_host, port, timeout=timeout)
    connection.sock = connect_own(url_host, port, timeout)
    return connection


def _ended(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            # The state follows the name, which is in parentheses.
            return stat.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except (OSError, IndexError):
        return True


def wait_for_own_listener(pid, host, port, seconds):
    """0 once this user listens on host:port; 1, with a word on standard error, when `pid` ends first."""
    address = f"{host}:{port}"
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        owners = set(listener_owners(host, port))
        if owners == {os.geteuid()}:
            return 0
        if _ended(pid):
            break
        time.sleep(0.1)
    else:
        print(f"the local backend did not listen on {address} within {seconds:g} s", file=sys.stderr)
        return 1
    others = sorted(set(listener_owners(host, port)) - {os.geteuid()})
    if others:
        who = ", ".join(user_name(uid) for uid in others)
        print(f"the local backend cannot listen on {address}: it is held by {who}, another user of this "
              "computer; nothing is sent there", file=sys.stderr)
    elif os.geteuid() in listener_owners(host, port):
        print(f"the local backend cannot listen on {address}: another program of yours holds it "
              "(a local backend still running?)", file=sys.stderr)
    else:
        print(f"the local backend could not start on {address} (its messages are above)", file=sys.stderr)
    return 1


if __name__ == "__main__":
    if len(sys.argv) in (5, 6) and sys.argv[1] == "wait":
        sys.exit(wait_for_own_listener(int(sys.argv[2]), sys.argv[3], int(sys.argv[4]),
                                       float(sys.argv[5]) if len(sys.argv) == 6 else 30.0))
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    for owner in sorted(set(listener_owners(sys.argv[1], int(sys.argv[2])))):
        print(owner, user_name(owner))
