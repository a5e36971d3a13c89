#pragma once

#include <QObject>

namespace solvane {

// Where the next settings window should open: the upgrade flow, the settings
// modal or the home view. One object for the process, made by the
// composition root. Callers raise a flag; only the settings window clears
// one, when it takes it. Main thread.
class SettingsDeepLink : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    bool pendingUpgrade() const { return m_pendingUpgrade; }
    bool pendingSettings() const { return m_pendingSettings; }
    bool pendingHome() const { return m_pendingHome; }

    void requestUpgrade() { set(m_pendingUpgrade, true); }
    void requestSettings() { set(m_pendingSettings, true); }
    void requestHome() { set(m_pendingHome, true); }

    void setPendingUpgrade(bool value) { set(m_pendingUpgrade, value); }
    void setPendingSettings(bool value) { set(m_pendingSettings, value); }
    void setPendingHome(bool value) { set(m_pendingHome, value); }

    // A checkout came back from the browser and no plan model has seen it
    // through yet: the next window's model takes up the wait. Not a
    // destination, so setting it emits nothing.
    bool checkoutPending() const { return m_checkoutPending; }
    void setCheckoutPending(bool value) { m_checkoutPending = value; }

    // Drops every pending destination and the checkout mark, so that none carries over to the next
    // user.
    void clearAll();

signals:
    // After every assignment, also one that leaves the value as it was.
    void changed();

private:
    void set(bool &flag, bool value);

    bool m_pendingUpgrade = false;
    bool m_pendingSettings = false;
    bool m_pendingHome = false;
    bool m_checkoutPending = false;
};

} // namespace solvane
