#pragma once

#include "Foundation/UserDefaults.h"

#include <map>

namespace solvane {

// Volatile defaults: nothing is read from or written to disk.
class InMemoryUserDefaults final : public UserDefaults
{
public:
    QVariant object(const QString &key) const override;
    void set(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;
    QStringList keys() const override;

private:
    std::map<QString, QVariant> m_values;
};

} // namespace solvane
