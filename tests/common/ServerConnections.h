#pragma once

#include <QByteArray>
#include <QDir>

#include <functional>
#include <set>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace solvane::test {

inline std::set<int> openSockets()
{
    std::set<int> sockets;
    for (const QString &name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const QByteArray path = QByteArrayLiteral("/proc/self/fd/") + name.toLatin1();
        if (::readlink(path.constData(), target, sizeof target - 1) > 0 && QByteArray(target).startsWith("socket:"))
            sockets.insert(name.toInt());
    }
    return sockets;
}

// The sockets `make` opens, the facility's connections to the server.
// Cutting them is what the server does to a client another client kills:
// it closes the connection, and our end reads its end.
class Connections
{
public:
    explicit Connections(const std::function<void()> &make)
    {
        const std::set<int> before = openSockets();
        make();
        for (const int fd : openSockets()) {
            if (!before.count(fd))
                m_made.push_back(fd);
        }
    }
    bool any() const { return !m_made.empty(); }
    void cut() const
    {
        for (const int fd : m_made)
            ::shutdown(fd, SHUT_RDWR);
    }

private:
    std::vector<int> m_made;
};

} // namespace solvane::test
