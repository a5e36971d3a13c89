#!/usr/bin/env python3
"""scripts/own_listener.py on this user's own sockets: a connection whose
accepting socket cannot be found in the kernel's tables is not taken as ours,
and a port where the backend listens beside another listener of this same
user is not the backend's alone.

  own-listener-test.py SCRIPTS_DIR
"""
import io
import os
import socket
import subprocess
import sys
import time
import unittest
from contextlib import redirect_stderr

sys.path.insert(0, sys.argv.pop(1))
import own_listener  # noqa: E402

# A listener on 127.0.0.1:PORT (SO_REUSEPORT, so that two of this user's
# programs can share the port) that says "up" once it listens, then waits.
LISTENER = """
import socket, sys, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(8)
print("up", flush=True)
time.sleep(60)
"""


def free_port():
    with socket.socket() as probe:
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Listeners(unittest.TestCase):
    def setUp(self):
        self.started = []

    def tearDown(self):
        for process in self.started:
            process.kill()
            process.wait()
            process.stdout.close()

    def listen(self, port):
        process = subprocess.Popen([sys.executable, "-c", LISTENER, str(port)], stdout=subprocess.PIPE, text=True)
        self.started.append(process)
        self.assertEqual(process.stdout.readline().strip(), "up")
        return process

    def test_a_connection_whose_accepting_socket_is_not_listed_is_not_ours(self):
        with socket.socket() as server:
            server.bind(("127.0.0.1", 0))
            server.listen(1)
            port = server.getsockname()[1]
            # Ours as listed...
            own_listener.connect_own("127.0.0.1", port, timeout=5).close()
            # ...and as it reads when the tables do not list the connection
            # (unreadable, or the entry not found).
            listed = own_listener.sockets
            own_listener.sockets = lambda: iter(())
            try:
                with self.assertRaises(own_listener.NotOurs) as refused:
                    own_listener.connect_own("127.0.0.1", port, timeout=5).close()
            finally:
                own_listener.sockets = listed
            self.assertIsNone(refused.exception.owner)
            self.assertIn("an unknown user", str(refused.exception))

    def test_the_backend_beside_another_listener_of_this_user_is_not_the_ports_only_listener(self):
        port = free_port()
        backend = self.listen(port)
        # Alone on the port: it is the backend's.
        with redirect_stderr(io.StringIO()) as said:
            self.assertEqual(own_listener.wait_for_own_listener(backend.pid, "127.0.0.1", port, 5), 0,
                             said.getvalue())
        # Another program of this user shares the port: the kernel would hand
        # it some of the connections.
        other = self.listen(port)
        started = time.monotonic()
        with redirect_stderr(io.StringIO()) as said:
            self.assertEqual(own_listener.wait_for_own_listener(backend.pid, "127.0.0.1", port, 1), 1)
        self.assertLess(time.monotonic() - started, 10)
        self.assertIn(f"(PID {other.pid}), a program of yours, holds it", said.getvalue())
        self.assertNotIn(f"PID {backend.pid}", said.getvalue())
        # Also for an address that reaches the port without naming it.
        with redirect_stderr(io.StringIO()):
            self.assertEqual(own_listener.wait_for_own_listener(backend.pid, "0.0.0.0", port, 1), 1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
