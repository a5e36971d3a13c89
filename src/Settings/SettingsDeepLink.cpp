/*
 * Every flag write emits changed once. clearAll resets all four flags, the checkout mark included,
 * with a single signal.
 */
#include "Settings/SettingsDeepLink.h"

namespace solvane {

void SettingsDeepLink::set(bool &flag, bool value)
{
    flag = value;
    emit changed();
}

void SettingsDeepLink::clearAll()
{
    m_pendingUpgrade = false;
    m_pendingSettings = false;
    m_pendingHome = false;
    m_checkoutPending = false;
    emit changed();
}

} // namespace solvane
