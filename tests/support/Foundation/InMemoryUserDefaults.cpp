/*
 * Key-value defaults kept in a map. Storing an invalid value works the same as removing the key.
 */
#include "Foundation/InMemoryUserDefaults.h"

namespace solvane {

QVariant InMemoryUserDefaults::object(const QString &key) const
{
    const auto it = m_values.find(key);
    // A missing key gives a default-constructed, invalid QVariant.
    return it == m_values.end() ? QVariant() : it->second;
}

void InMemoryUserDefaults::set(const QString &key, const QVariant &value)
{
    // Storing an invalid QVariant erases the key, so it no longer shows in keys().
    if (!value.isValid())
        m_values.erase(key);
    else
        m_values[key] = value;
}

void InMemoryUserDefaults::remove(const QString &key)
{
    m_values.erase(key);
}

// The map is sorted, so keys come back in ascending QString order.
QStringList InMemoryUserDefaults::keys() const
{
    QStringList result;
    for (const auto &entry : m_values)
        result.append(entry.first);
    return result;
}

} // namespace solvane
