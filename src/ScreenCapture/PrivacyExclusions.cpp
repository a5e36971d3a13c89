#include "ScreenCapture/PrivacyExclusions.h"

#include "Preferences/Preferences.h"

namespace solvane {

ScreenshotCapture::ExcludedBundleIDs privacyExclusions(std::weak_ptr<Preferences> preferences)
{
    return [preferences]() -> QCoro::Task<QSet<QString>> {
        QSet<QString> ids;
        // The settings are a main-thread object whose reads complete at once.
        if (const auto store = preferences.lock()) {
            const QStringList excluded = store->privacy().excludedAppBundleIDs;
            ids = QSet<QString>(excluded.cbegin(), excluded.cend());
        }
        co_return ids;
    };
}

} // namespace solvane
