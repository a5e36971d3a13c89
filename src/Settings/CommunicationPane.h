#pragma once

#include <QPointer>
#include <QWidget>

namespace solvane {

class CommunicationPaneViewModel;
class SettingsCard;
class SettingsLoadNotice;
class SettingsSegmented;

// The writing style pane: five rows of option chips, saved as they change.
// The chips stay disabled until the style has loaded; a failed load offers
// to try again. Loads each time it is made and, until a load has succeeded,
// each time it is shown.
class CommunicationPane : public QWidget
{
    Q_OBJECT
public:
    explicit CommunicationPane(CommunicationPaneViewModel &model, QWidget *parent = nullptr);

    SettingsCard *card() const { return m_card; }
    QList<SettingsSegmented *> rows() const { return m_rows; }
    SettingsLoadNotice *notice() const { return m_notice; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void sync();
    void load();

    QPointer<CommunicationPaneViewModel> m_model;
    SettingsCard *m_card = nullptr;
    QList<SettingsSegmented *> m_rows;
    SettingsLoadNotice *m_notice = nullptr;
};

} // namespace solvane
