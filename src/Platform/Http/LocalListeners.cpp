#include "Platform/Http/LocalListeners.h"

#include <QFile>
#include <QtEndian>

#include <cstring>

namespace solvane {

namespace {

// The state the kernel writes for a listening socket.
constexpr int kListenState = 0x0A;
// Generous: a machine with many sockets writes long tables.
constexpr qint64 kTableLimit = 64 * 1024 * 1024;

// The kernel prints each 32-bit word of an address as the hex of its value
// in this machine's byte order; copying the value back gives the bytes in
// network order again.
std::optional<QHostAddress> parseAddress(const QByteArray &hex, bool ipv6)
{
    const int words = ipv6 ? 4 : 1;
    if (hex.size() != words * 8)
        return std::nullopt;
    quint8 bytes[16] = {};
    for (int i = 0; i < words; ++i) {
        bool ok = false;
        const quint32 value = hex.mid(i * 8, 8).toUInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        std::memcpy(bytes + i * 4, &value, 4);
    }
    if (!ipv6) {
        quint32 networkOrder = 0;
        std::memcpy(&networkOrder, bytes, 4);
        return QHostAddress(qFromBigEndian(networkOrder));
    }
    return QHostAddress(bytes);
}

std::optional<QByteArray> readTable(const char *path)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // /proc files report no size: read until the end.
    QByteArray all;
    while (all.size() < kTableLimit) {
        const QByteArray chunk = file.read(256 * 1024);
        if (chunk.isEmpty())
            break;
        all += chunk;
    }
    return all;
}

} // namespace

std::vector<LocalListeners::Listener> LocalListeners::parse(const QByteArray &table, bool ipv6)
{
    std::vector<Listener> listeners;
    const QList<QByteArray> lines = table.split('\n');
    // The first line names the columns.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        // sl local rem st tx:rx tr:when retrnsmt uid ...
        if (fields.size() < 8)
            continue;
        bool ok = false;
        if (fields[3].toInt(&ok, 16) != kListenState || !ok)
            continue;
        const QList<QByteArray> local = fields[1].split(':');
        if (local.size() != 2)
            continue;
        const auto address = parseAddress(local[0], ipv6);
        const uint port = local[1].toUInt(&ok, 16);
        if (!address || !ok || port > 0xFFFF)
            continue;
        const qulonglong user = fields[7].toULongLong(&ok);
        if (!ok || user > qulonglong(uid_t(-1)))
            continue;
        listeners.push_back(Listener{*address, quint16(port), uid_t(user)});
    }
    return listeners;
}

std::optional<LocalListeners> LocalListeners::read()
{
    const auto v4 = readTable("/proc/net/tcp");
    const auto v6 = readTable("/proc/net/tcp6");
    if (!v4 && !v6)
        return std::nullopt;
    std::vector<Listener> all;
    if (v4)
        all = parse(*v4, false);
    if (v6) {
        auto more = parse(*v6, true);
        all.insert(all.end(), more.begin(), more.end());
    }
    return LocalListeners(std::move(all));
}

std::vector<uid_t> LocalListeners::ownersFor(const QHostAddress &address, quint16 port) const
{
    const bool ipv4 = address.protocol() == QAbstractSocket::IPv4Protocol;
    const QHostAddress mapped = ipv4 ? QHostAddress(address.toIPv6Address()) : QHostAddress();
    std::vector<uid_t> owners;
    for (const Listener &listener : m_listeners) {
        if (listener.port != port)
            continue;
        const QHostAddress &bound = listener.address;
        const bool reaches = bound.isEqual(address, QHostAddress::StrictConversion)
                             || bound.isEqual(QHostAddress(QHostAddress::AnyIPv6), QHostAddress::StrictConversion)
                             || (ipv4
                                 && (bound.isEqual(QHostAddress(QHostAddress::AnyIPv4), QHostAddress::StrictConversion)
                                     || bound.isEqual(mapped, QHostAddress::StrictConversion)));
        if (reaches)
            owners.push_back(listener.user);
    }
    return owners;
}

} // namespace solvane
