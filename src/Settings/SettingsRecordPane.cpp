/*
 * Lays out the record's card over its load notice and keeps the notice in step with the view model
 * through the Record hooks that showRecord filled. A load starts when the pane is built, and again
 * on each show while the last load has failed.
 */
#include "Settings/SettingsRecordPane.h"

#include "Settings/SettingsCard.h"
#include "Settings/SettingsLoadNotice.h"

#include <QVBoxLayout>

namespace solvane {

SettingsRecordPane::SettingsRecordPane(QWidget *parent) : QWidget(parent) {}

void SettingsRecordPane::build(const QString &title, QWidget *content)
{
    m_card = new SettingsCard(title, content);
    // The notice's retry action calls load(), which does nothing once the view model is gone.
    m_notice = new SettingsLoadNotice([this] { load(); });
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(m_card);
    column->addWidget(m_notice);
    // Syncs before loading so that the fields and the notice first show the model's current state.
    sync();
    load();
}

void SettingsRecordPane::load()
{
    if (m_record.load)
        m_record.load();
}

void SettingsRecordPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A load that failed is tried again when the pane comes back.
    if (m_record.loadFailed && m_record.loadFailed())
        load();
}

void SettingsRecordPane::sync()
{
    // Once the view model is destroyed, the pane stops updating and keeps what it last showed.
    if (!m_record.alive || !m_record.alive())
        return;
    syncFields(m_record.isLoaded());
    // A failed load outranks a failed save, and only the load message passes true to the notice.
    if (m_record.loadFailed())
        m_notice->showMessage(m_record.loadFailedMessage, true);
    else if (m_record.saveFailed())
        m_notice->showMessage(m_record.saveFailedMessage(), false);
    else
        m_notice->clearMessage();
}

} // namespace solvane
