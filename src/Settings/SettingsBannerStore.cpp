/*
 * Each set or clear emits changed once, even when the text does not change.
 */
#include "Settings/SettingsBannerStore.h"

namespace solvane {

void SettingsBannerStore::setProviderModelBanner(const QString &text)
{
    m_banner = text;
    emit changed();
}

void SettingsBannerStore::clearProviderModelBanner()
{
    m_banner.reset();
    emit changed();
}

} // namespace solvane
