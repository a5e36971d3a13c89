#pragma once

#include <QObject>
#include <QString>
#include <optional>

namespace solvane {

// The banner text for the provider-model settings; it outlives every
// settings window. Main thread.
class SettingsBannerStore : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    const std::optional<QString> &providerModelBanner() const { return m_banner; }
    void setProviderModelBanner(const QString &text);
    void clearProviderModelBanner();

signals:
    // After every assignment, also one that leaves the text as it was.
    void changed();

private:
    std::optional<QString> m_banner;
};

} // namespace solvane
