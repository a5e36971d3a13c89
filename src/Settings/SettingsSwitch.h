#pragma once

#include "Settings/SettingsBinding.h"

#include <QAbstractButton>

namespace solvane {

// A small on/off switch over a Boolean binding; each flip writes the new
// state.
class SettingsSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit SettingsSwitch(SettingsBinding<bool> isOn, QWidget *parent = nullptr);

    bool isOn() const { return m_isOn.value(); }
    // Redraws from the binding.
    void refresh();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override;
    void changeEvent(QEvent *event) override;

private:
    SettingsBinding<bool> m_isOn;
};

} // namespace solvane
