#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace solvane {

// Placeholder token → the exact text it replaced.
class TokenMap
{
public:
    struct Pair
    {
        QString token;
        QString original;
        bool operator==(const Pair &) const = default;
    };

    // Replaces any earlier value of the same token.
    void record(const QString &token, const QString &original);

    const QMap<QString, QString> &entries() const { return m_entries; }
    QString original(const QString &token) const { return m_entries.value(token); }
    bool contains(const QString &token) const { return m_entries.contains(token); }

    // Longest first; equal lengths keep the map's own key order.
    QStringList tokensByLengthDescending() const;
    bool isEmpty() const { return m_entries.isEmpty(); }
    qsizetype count() const { return m_entries.size(); }
    std::vector<Pair> pairs() const;

    bool operator==(const TokenMap &) const = default;

private:
    QMap<QString, QString> m_entries;
};

} // namespace solvane
