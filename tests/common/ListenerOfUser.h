#pragma once

// A TCP server of another user, for tests that need one (run as root: it is
// started through setpriv as that user). It answers each request with an
// empty 200 and prints what reached it.

#include "TestSupport.h"

#include <QByteArray>
#include <QProcess>

#include <pwd.h>

namespace solvane::test {

// A server on 127.0.0.1 run as `user`: its first line out is its port, then
// "connected" for each connection and whatever reaches it. Given an IPv6
// `address`, it listens there, taking IPv6 connections only when `v6only`.
class ListenerOfUser
{
public:
    explicit ListenerOfUser(const char *user, const char *address = "127.0.0.1", quint16 port = 0, bool v6only = false)
    {
        const struct passwd *entry = ::getpwnam(user);
        if (!entry)
            return;
        m_process.start(QStringLiteral("setpriv"),
                        {QStringLiteral("--reuid=%1").arg(entry->pw_uid), QStringLiteral("--regid=%1").arg(entry->pw_gid),
                         QStringLiteral("--clear-groups"), QStringLiteral("/usr/bin/python3"), QStringLiteral("-u"),
                         QStringLiteral("-c"), QString::fromLatin1(kServer), QString::fromLatin1(address),
                         QString::number(port), QString::number(int(v6only))});
        test::waitUntil([&] { return read().contains('\n'); }, 10000);
        m_port = quint16(m_output.left(m_output.indexOf('\n')).toUInt());
    }

    ~ListenerOfUser()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    quint16 port() const { return m_port; }

    // Everything it has printed so far.
    const QByteArray &read()
    {
        m_process.waitForReadyRead(20);
        m_output += m_process.readAllStandardOutput();
        return m_output;
    }

private:
    static constexpr const char *kServer =
        "import socket, sys\n"
        "family = socket.AF_INET6 if ':' in sys.argv[1] else socket.AF_INET\n"
        "s = socket.socket(family)\n"
        "if family == socket.AF_INET6: s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, int(sys.argv[3]))\n"
        "s.bind((sys.argv[1], int(sys.argv[2]))); s.listen(8)\n"
        "print(s.getsockname()[1], flush=True)\n"
        "while True:\n"
        "    c, _ = s.accept(); print('connected', flush=True); c.settimeout(2)\n"
        "    try:\n"
        "        sys.stdout.buffer.write(c.recv(65536)); sys.stdout.flush()\n"
        "        c.sendall(b'HTTP/1.1 200 OK\\r\\nContent-Length: 0\\r\\nConnection: close\\r\\n\\r\\n')\n"
        "    except OSError:\n"
        "        pass\n"
        "    c.close()\n";

    QProcess m_process;
    QByteArray m_output;
    quint16 m_port = 0;
};

} // namespace solvane::test
