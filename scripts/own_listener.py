#!/usr/bin/env python3
"""Who owns a TCP listener on this machine's loopback addresses.

Any local user can listen on a free loopback port, so a secret (the local
backend's admin key, a password) goes only over a connection whose server is
one of this user's own processes. Linux lists each socket with its owner in
/proc/net/tcp and /proc/net/tcp6; a connection accepted by a listener is
listed with the listener's owner, so the check is made on the connection
itself, after it is made and before anything is sent. Which listeners a
connection could reach is asked of the kernel's socket diagnostics, which
also tell an IPv6 socket that takes no IPv4 connection (IPV6_V6ONLY; the
tables do not, and without the diagnostics such a socket counts as taking
them).

  own_listener.py HOST PORT   prints the owners of the listeners a connection
                              to HOST:PORT could reach ("uid name" a line);
                              HOST may be a name, or 0.0.0.0 or ::, which
                              reach this computer's loopback addresses
  own_listener.py wait PID HOST PORT [SECONDS]
                              waits until process PID listens on HOST:PORT
                              and nothing else could take a connection there;
                              fails, saying who holds the port (the user, and
                              for this user's own programs their name and
                              PID), when PID ends first (or after SECONDS,
                              default 30)
"""
import ipaddress
import os
import pwd
import select
import socket
import struct
import sys
import time

LISTEN = 0x0A
# Netlink's socket diagnostics (linux/sock_diag.h, linux/inet_diag.h).
NETLINK_SOCK_DIAG = 4
SOCK_DIAG_BY_FAMILY = 20
NLM_F_REQUEST, NLM_F_DUMP = 0x1, 0x300
NLMSG_ERROR, NLMSG_DONE = 2, 3
INET_DIAG_SKV6ONLY = 11
_NLMSG = struct.Struct("=IHHII")
# family, state, timer, retrans; sport, dport (network order), src, dst,
# interface, cookie; expires, rqueue, wqueue, uid, inode.
_DIAG_MSG = struct.Struct("=BBBB2s2s16s16sI8sIIIII")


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
    """(local address, local port, remote address, remote port, state, uid, inode) of every TCP socket."""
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
                       int(fields[3], 16), int(fields[7]), int(fields[9]) if len(fields) > 9 else 0)
            except (ValueError, IndexError):
                continue


def _same(a, b):
    """Equal addresses, an IPv4 one and its IPv6-mapped form alike."""
    def plain(address):
        return address.ipv4_mapped if address.version == 6 and address.ipv4_mapped else address
    return plain(a) == plain(b)


def _diagnosed_listeners(family, seconds=2.0):
    """(address, port, uid, v6only, inode) of every TCP listener of `family`, from the
    kernel's socket diagnostics; None when they cannot be asked or do not answer."""
    try:
        with socket.socket(socket.AF_NETLINK, socket.SOCK_DGRAM, NETLINK_SOCK_DIAG) as diag:
            request = struct.pack("=BBBBI2s2s16s16sI8s", family, socket.IPPROTO_TCP, 0, 0, 1 << LISTEN,
                                  b"", b"", b"", b"", 0, b"")
            diag.sendto(_NLMSG.pack(_NLMSG.size + len(request), SOCK_DIAG_BY_FAMILY, NLM_F_REQUEST | NLM_F_DUMP,
                                    1, 0) + request, (0, 0))
            deadline = time.monotonic() + seconds
            found = []
            while True:
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([diag], [], [], left)[0]:
                    return None
                data = diag.recv(65536)
                at = 0
                while len(data) - at >= _NLMSG.size:
                    length, kind = _NLMSG.unpack_from(data, at)[:2]
                    if length < _NLMSG.size or at + length > len(data) or kind == NLMSG_ERROR:
                        return None
                    if kind == NLMSG_DONE:
                        return found
                    body = data[at + _NLMSG.size:at + length]
                    if kind == SOCK_DIAG_BY_FAMILY and len(body) >= _DIAG_MSG.size:
                        fields = _DIAG_MSG.unpack_from(body)
                        raw = fields[6] if fields[0] == socket.AF_INET6 else fields[6][:4]
                        v6only = False
                        attribute = _DIAG_MSG.size
                        while len(body) - attribute >= 4:
                            size, kind_of = struct.unpack_from("=HH", body, attribute)
                            if size < 4 or attribute + size > len(body):
                                break
                            if kind_of == INET_DIAG_SKV6ONLY and size >= 5:
                                v6only = body[attribute + 4] != 0
                            attribute += (size + 3) & ~3
                        if fields[1] == LISTEN:
                            found.append((ipaddress.ip_address(raw), int.from_bytes(fields[4], "big"),
                                          fields[13], v6only, fields[14]))
                    at += (length + 3) & ~3
    except (OSError, ValueError, struct.error):
        return None


def listeners():
    """(address, port, uid, v6only, inode) of every TCP listener; v6only is
    False where the kernel's socket diagnostics cannot be asked."""
    v4, v6 = _diagnosed_listeners(socket.AF_INET), _diagnosed_listeners(socket.AF_INET6)
    if v4 is not None and v6 is not None:
        return v4 + v6
    return [(address, port, uid, False, inode) for address, port, _, _, state, uid, inode in sockets()
            if state == LISTEN]


def _targets(host):
    """The addresses a connection to `host` (an address or a name) may go to.
    A connection to an unspecified address (0.0.0.0, ::) goes to this computer's
    loopback address of its family."""
    try:
        found = [ipaddress.ip_address(host)]
    except ValueError:
        found = {ipaddress.ip_address(info[4][0].split("%")[0])
                 for info in socket.getaddrinfo(host, None, type=socket.SOCK_STREAM)}
    return [ipaddress.ip_address("127.0.0.1" if address.version == 4 else "::1") if address.is_unspecified else address
            for address in found]


def reachable_listeners(host, port):
    """(uid, inode) of each listener a connection to host:port could reach;
    raises OSError when `host` is a name that does not resolve."""
    found = []
    all_listeners = listeners()
    for target in _targets(host):
        ipv4 = target.version == 4 or bool(target.ipv4_mapped)
        for address, local_port, uid, v6only, inode in all_listeners:
            if local_port != port:
                continue
            wildcard = address.is_unspecified and (ipv4 if address.version == 4 else not (ipv4 and v6only))
            if wildcard or _same(address, target):
                found.append((uid, inode))
    return found


def listener_owners(host, port):
    """The owners of the listeners a connection to host:port could reach;
    raises OSError when `host` is a name that does not resolve."""
    return [uid for uid, _ in reachable_listeners(host, port)]


def _socket_inodes(pid):
    """The inodes of the sockets process `pid` holds open; empty when its
    descriptors cannot be read (another user's process, or gone)."""
    found = set()
    try:
        names = os.listdir(f"/proc/{pid}/fd")
    except OSError:
        return found
    for name in names:
        try:
            target = os.readlink(f"/proc/{pid}/fd/{name}")
        except OSError:
            continue
        if target.startswith("socket:[") and target.endswith("]"):
            try:
                found.add(int(target[8:-1]))
            except ValueError:
                pass
    return found


def _program(pid):
    """The name a process was started as ("python3", "solvane-local-backend")."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            first = f.read().split(b"\0", 1)[0]
        if first:
            return os.path.basename(os.fsdecode(first))
    except OSError:
        pass
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "a program"


def socket_holders(inodes):
    """(program, PID) of each process this user can see that holds one of the
    sockets `inodes`."""
    holders = []
    if not inodes:
        return holders
    for entry in os.listdir("/proc"):
        if entry.isdigit() and _socket_inodes(entry) & set(inodes):
            holders.append((_program(entry), int(entry)))
    return sorted(holders, key=lambda holder: holder[1])


def accepting_owner(connection):
    """The owner of the socket that took `connection` at the server's end."""
    ours = connection.getsockname()[:2]
    theirs = connection.getpeername()[:2]
    mine, peer = ipaddress.ip_address(ours[0]), ipaddress.ip_address(theirs[0])
    for address, port, remote, remote_port, state, uid, _ in sockets():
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
    """0 once process `pid` listens on host:port and no other socket could
    take a connection there; 1, with a word on standard error, when `pid`
    ends first or `seconds` pass. A listener of this same user is not
    enough: any program of the user's may hold the port, and only the
    process started for it is known to be the backend."""
    address = f"{host}:{port}"
    deadline = time.monotonic() + seconds
    try:
        timed_out = True
        while time.monotonic() < deadline:
            found = reachable_listeners(host, port)
            if found and {inode for _, inode in found} <= _socket_inodes(pid):
                return 0
            if _ended(pid):
                timed_out = False
                break
            time.sleep(0.1)
        found = reachable_listeners(host, port)
    except OSError as error:
        print(f"the local backend's address {address} cannot be looked up: {error}", file=sys.stderr)
        return 1
    ours = _socket_inodes(pid)
    strangers = [(uid, inode) for uid, inode in found if inode not in ours]
    others = sorted({uid for uid, _ in strangers} - {os.geteuid()})
    mine = [inode for uid, inode in strangers if uid == os.geteuid()]
    if others:
        who = ", ".join(user_name(uid) for uid in others)
        print(f"the local backend cannot listen on {address}: it is held by {who}, another user of this "
              "computer; nothing is sent there", file=sys.stderr)
    elif mine:
        holders = [(program, holder) for program, holder in socket_holders(mine) if holder != pid]
        who = ", ".join(f"{program} (PID {holder})" for program, holder in holders)
        print(f"the local backend cannot listen on {address}: "
              + (f"{who}, a program of yours, holds it" if who else "another program of yours holds it"),
              file=sys.stderr)
    elif timed_out:
        print(f"the local backend did not listen on {address} within {seconds:g} s", file=sys.stderr)
    else:
        print(f"the local backend could not start on {address} (its messages are above)", file=sys.stderr)
    return 1


if __name__ == "__main__":
    if len(sys.argv) in (5, 6) and sys.argv[1] == "wait":
        sys.exit(wait_for_own_listener(int(sys.argv[2]), sys.argv[3], int(sys.argv[4]),
                                       float(sys.argv[5]) if len(sys.argv) == 6 else 30.0))
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    try:
        owners = listener_owners(sys.argv[1], int(sys.argv[2]))
    except OSError as error:
        sys.exit(f"own_listener: {sys.argv[1]}: {error}")
    for owner in sorted(set(owners)):
        print(owner, user_name(owner))
