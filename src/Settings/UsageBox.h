#pragma once

#include <QWidget>
#include <functional>

class QPainter;

namespace solvane {

class BillingButton;
class SettingsText;

// The weekly usage banner on the brand artwork: the plan's name, the usage
// line and, when asked, the "Upgrade to Pro" button. Redacted, it draws grey
// bars where its texts would be (the loading placeholder).
class UsageBox : public QWidget
{
    Q_OBJECT
public:
    UsageBox(const QString &planLabel, const QString &usageLine, bool showsUpgrade, std::function<void()> onUpgrade,
             bool redacted = false, QWidget *parent = nullptr);

    QString planLabel() const;
    QString usageLine() const;
    bool isRedacted() const { return m_redacted; }
    // Null when the box shows no upgrade button.
    BillingButton *upgradeButton() const { return m_upgrade; }

    // The artwork, scaled to cover the box and clipped to its rounded
    // corners, with the hairline around it. Shared with the beta banner.
    static void paintBackground(QPainter &painter, const QWidget *box);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SettingsText *m_planLabel;
    SettingsText *m_usageLine;
    BillingButton *m_upgrade = nullptr;
    bool m_redacted;
};

} // namespace solvane
